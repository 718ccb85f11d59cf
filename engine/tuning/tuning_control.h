// The renderer's store of tuning parameters: a tree of named values addressed by dotted
// paths ("Camera.Atlas.ClipPlanes"), read from the tuning file "values.txt", with change
// links of one to five values.
//
// Locking: `Mutex` guards the tree and the link maps. GetValue, HasParameter,
// GetParameter and AddLink hold it for their whole run (AddLink also while it calls the
// new link); SetParameter takes it only around each value read and calls the links
// without it; Load and link removal do not take it. A caller that changes a parameter
// holds the lock around GetValue, ClampValue and SetParameter.
//
// TuningControl is spread over several files: tuning_control.cpp holds loading, values,
// SetParameter and the change links; tuning_tree.cpp the tree (CBranch, CLeaf) and
// dotted-path lookup; tuning_grammar.cpp the file's grammar (CStructLoader);
// tuning_file_writer.cpp writing the tree back as a file; tuning_view_rows.cpp the rows
// of the on-screen view and their selection; tuning_view.cpp drawing them.
#pragma once

#include "engine/tuning/tuning_parameter.h"

#include <boost/container/small_vector.hpp>
#include <boost/function.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct TTuningRow;
struct TTuningViewStyle;
class TextureText;

class TuningControl {
 public:
  class CStructLoader;

  // How a tuning text is read; the tuning file is always read with LoadFile.
  enum TLoadMode : int32_t { LoadFile = 2 };

  // Hash of the child maps: 64-bit FNV-1a over the name's bytes. (Not declared noexcept:
  // the standard library then keeps each entry's hash beside it instead of hashing the
  // neighbours' names again on every lookup.)
  struct TNameHash {
    std::size_t operator()(const std::string& name) const;
  };

  typedef std::vector<std::string> TPath;
  typedef TPath::const_iterator TPathIterator;

  // A node of the tree. Nodes live by value in their parent's maps and are never removed.
  class CNode {
   public:
    virtual bool IsLeaf() const = 0;
    virtual void SetExpanded(bool expanded) { Expanded = expanded; }
    virtual bool IsExpanded() const { return Expanded; }
    // Rows of the node and its open sub-tree in the on-screen view.
    virtual int32_t GetRowCount() const = 0;
    // The node and element on `row`, counted from this node's own row; `path` is this
    // node's dotted path.
    virtual TTuningRow GetRow(int32_t row, const std::string& path) = 0;
    // Queues the rows of the node and its open sub-tree into `text` (engine/tuning_view.h).
    // `row` and `depth` are the node's own, `name` its own name, `anchorRow` the row
    // drawn at the style's Y; `showLimits` shows the step and range of the selected
    // parameter.
    virtual void Draw(TextureText& text, const TTuningViewStyle& style, int32_t row, int32_t depth,
                      const std::string& name, int32_t anchorRow, bool showLimits) = 0;
    // Tuning-file text of the sub-tree: parameter lines, and section lines of open nodes.
    virtual void WriteParameters(FILE* file, const std::string& path) const = 0;
    virtual void WriteExpanded(FILE* file, const std::string& path) const = 0;
    virtual bool IsHidden() const = 0;
    virtual bool IsShown() const = 0;
    virtual bool IsUsed() const = 0;
    virtual void Hide() = 0;
    virtual void SetShown(bool shown) = 0;

    // Open in the on-screen view.
    bool Expanded = false;
    // Holds the view's selected row.
    bool Highlighted = false;

   protected:
    CNode() = default;
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;
    ~CNode() = default;
  };

  // A parameter: its descriptor and one value per element (one for a scalar).
  class CLeaf : public CNode {
   public:
    CLeaf() = default;

    bool IsLeaf() const override { return true; }
    int32_t GetRowCount() const override;
    TTuningRow GetRow(int32_t row, const std::string& path) override;
    void Draw(TextureText& text, const TTuningViewStyle& style, int32_t row, int32_t depth, const std::string& name,
              int32_t anchorRow, bool showLimits) override;
    void WriteParameters(FILE* file, const std::string& path) const override;
    void WriteExpanded(FILE* file, const std::string& path) const override;
    bool IsHidden() const override { return Desc.Hidden; }
    bool IsShown() const override { return Shown && !Desc.Hidden; }
    bool IsUsed() const override { return Used; }
    void Hide() override { Desc.Hidden = true; }
    void SetShown(bool shown) override { Shown = shown; }

    // Replaces descriptor and values (one per float; a single 0 when none is given); the
    // view state and the used flag stay.
    void Set(const TParameterDesc& desc, const std::vector<float>& values);

    TParameterDesc Desc;
    // One value per element; a scalar's value is held in the leaf itself.
    boost::container::small_vector<TParameterValue, 1> Values;
    bool Shown = true;
    // Set by every read through TuningControl::GetValue.
    bool Used = false;
    // The selected element row of an array leaf (-1: its header row) while Highlighted.
    int32_t SelectedElement = -1;
  };

  // An inner node. One name may exist as a branch and as a leaf under the same parent.
  class CBranch : public CNode {
   public:
    typedef std::unordered_map<std::string, CBranch, TNameHash> TBranchMap;
    typedef std::unordered_map<std::string, CLeaf, TNameHash> TLeafMap;

    CBranch();

    bool IsLeaf() const override { return false; }
    int32_t GetRowCount() const override;
    TTuningRow GetRow(int32_t row, const std::string& path) override;
    void Draw(TextureText& text, const TTuningViewStyle& style, int32_t row, int32_t depth, const std::string& name,
              int32_t anchorRow, bool showLimits) override;
    void WriteParameters(FILE* file, const std::string& path) const override;
    void WriteExpanded(FILE* file, const std::string& path) const override;
    bool IsHidden() const override;
    bool IsShown() const override;
    bool IsUsed() const override;
    void Hide() override;
    void SetShown(bool shown) override;

    // The leaf (branch) named by the parts of `path`, or null; creates nothing.
    CLeaf* FindLeaf(const TPath& path);
    CLeaf* FindLeaf(TPathIterator first, TPathIterator last);
    CBranch* FindBranch(const TPath& path);
    CBranch* FindBranch(TPathIterator first, TPathIterator last);
    // Stores a parameter, creating missing branches and the leaf. Does nothing for an
    // empty path.
    void SetLeaf(const TPath& path, const TParameterDesc& desc, const std::vector<float>& values);
    void SetLeaf(TPathIterator first, TPathIterator last, const TParameterDesc& desc,
                 const std::vector<float>& values);
    // The leaf named by the parts, created (with its branches) in its creation state when
    // missing; `created` tells which. Null for an empty path.
    CLeaf* TakeLeaf(TPathIterator first, TPathIterator last, bool& created);

    // Opens the child branches along the parts; stops at a name that is missing.
    void ExpandPath(TPathIterator first, TPathIterator last);
    // The row of the node named by the parts, counted from this branch's own row 0;
    // kNoRow when it or one of its branches is not shown. An empty list or a name found
    // nowhere gives 0.
    int32_t RowOfPath(TPathIterator first, TPathIterator last) const;
    // Clears Highlighted on this branch and everything below it.
    void ClearHighlight();

    // Set only on the root, by TuningControl: the root is always shown.
    bool ForceShown = false;
    TBranchMap Branches;
    TLeafMap Leaves;

    static constexpr int32_t kNoRow = INT32_MIN;
  };

  // Resolves dotted names against the root, creating missing leaves.
  class CPathResolver {
   public:
    explicit CPathResolver(CBranch& root) : Root(root) {}
    // The leaf of `name`; created as a scalar Float parameter of value 0 when missing.
    CLeaf* GetLeaf(const std::string& name);
    // The leaf of `name`, or null; creates nothing.
    CLeaf* FindLeaf(const std::string& name);

   private:
    void Split(const std::string& name);

    CBranch& Root;
    TPath Parts;
  };

  // Told of every announced change before the links; may change the value they receive.
  class CChangeHandler {
   public:
    virtual void OnParameterChanged(TuningControl* control, const std::string& name,
                                    float* value) = 0;

   protected:
    ~CChangeHandler() = default;
  };

  typedef boost::function<void(float)> TCallback1;
  typedef boost::function<void(float, float)> TCallback2;
  typedef boost::function<void(float, float, float)> TCallback3;
  typedef boost::function<void(float, float, float, float)> TCallback4;
  typedef boost::function<void(float, float, float, float, float)> TCallback5;

  // A link of K values, stored once under each of its K component names.
  template <class TCallback, std::size_t K>
  struct TGroupLink {
    TCallback Callback;
    std::array<std::string, K> Names;
  };

  typedef std::multimap<std::string, TCallback1> TLinks1;
  typedef std::multimap<std::string, TGroupLink<TCallback2, 2>> TLinks2;
  typedef std::multimap<std::string, TGroupLink<TCallback3, 3>> TLinks3;
  typedef std::multimap<std::string, TGroupLink<TCallback4, 4>> TLinks4;
  typedef std::multimap<std::string, TGroupLink<TCallback5, 5>> TLinks5;

  // A link's handle is the position of its entry; an empty one-value handle names no link.
  // A K-value link has K handles, in component order.
  typedef std::optional<TLinks1::iterator> THandle1;
  typedef std::vector<TLinks2::iterator> THandles2;
  typedef std::vector<TLinks3::iterator> THandles3;
  typedef std::vector<TLinks4::iterator> THandles4;
  typedef std::vector<TLinks5::iterator> THandles5;

  TuningControl();
  ~TuningControl();
  TuningControl(const TuningControl&) = delete;
  TuningControl& operator=(const TuningControl&) = delete;

  // The largest magnitude of a number in the tuning file. No tuning value comes near it,
  // and its square still fits a float: a larger number (1e20 as a camera's altitude) or one
  // that is not finite (1e999, "nan") turns positions and boxes into infinities and NaNs
  // that stop the engine.
  static constexpr double kMaxMagnitude = 1e15;

  // Reads the tuning file (from the resources, or from disk for a disk path). False when
  // the file has no data or any line was rejected; rejected lines are logged with their
  // line number (counted from 1) and skipped, so the value a parameter had stays. A line
  // with a number that is not finite or beyond kMaxMagnitude is rejected.
  bool Load(const std::string& fileName);
  // The line-by-line part of Load over a block of text (no terminating zero needed).
  bool LoadText(const char* data, std::size_t size);

  // The first value of the parameter, created (0.0) when missing; marks it used and not
  // hidden.
  TParameterValue& GetValue(const std::string& name);
  bool HasParameter(const std::string& name);
  // The parameter's value; a missing parameter is created with the clamped default.
  TParameterValue& GetParameter(const std::string& name, float defaultValue);
  // Announces that `name` now has `value`: the change handler, then the links. The
  // caller has written the value (GetValue, ClampValue) before.
  void SetParameter(const std::string& name, float value);
  static void ClampValue(TParameterValue& value);

  // Registers a link and calls it once at once with the current values.
  THandle1 AddLink(const std::string& name, const TCallback1& callback);
  THandles2 AddLink(const std::string& name1, const std::string& name2, const TCallback2& callback);
  THandles3 AddLink(const std::string& name1, const std::string& name2, const std::string& name3,
                    const TCallback3& callback);
  THandles4 AddLink(const std::string& name1, const std::string& name2, const std::string& name3,
                    const std::string& name4, const TCallback4& callback);
  THandles5 AddLink(const std::string& name1, const std::string& name2, const std::string& name3,
                    const std::string& name4, const std::string& name5,
                    const TCallback5& callback);

  // The view's selection: opens the branches along the path and selects its row.
  void SelectPath(const TPath& pathParts);
  // Selects SelectedRow (limited to the rows that exist).
  void SelectRow();

  CStructLoader& GetLoader() { return *Loader; }

  CBranch Root;
  CChangeHandler* ChangeHandler = nullptr;

  CNode* SelectedNode = nullptr;
  int32_t SelectedElementIndex = 0;
  std::string SelectedPathText;
  int32_t SelectedRow = 0;

  std::recursive_mutex Mutex;
  TLinks1 Links1;
  TLinks2 Links2;
  TLinks3 Links3;
  TLinks4 Links4;
  TLinks5 Links5;

 private:
  template <std::size_t K, class TLinks, class TCallback>
  std::vector<typename TLinks::iterator> AddGroupLink(TLinks& links,
                                                      const std::array<std::string, K>& names,
                                                      const TCallback& callback);
  template <std::size_t K, class TLinks>
  void AnnounceGroupLinks(TLinks& links, const std::string& name);

  std::unique_ptr<CStructLoader> Loader;
  CPathResolver Resolver;
};

// One row of the on-screen view: the node on it (none beyond the last row), the element
// (-1 for a branch and an array's header row, the index for an element row, 0 for a
// scalar) and the node's dotted path.
struct TTuningRow {
  TuningControl::CNode* Node = nullptr;
  int32_t Element = 0;
  std::string Path;
};
