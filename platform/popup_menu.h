// A popup menu of our own: an override-redirect window drawn with cairo, shown at the
// pointer with the pointer and keyboard grabbed, on a connection of its own, so that a
// thread can show it while another thread runs the windows' message loop.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct MenuItem {
  unsigned id = 0;         // the command id the menu answers; 0 for a separator
  std::string text;        // UTF-8
  bool separator = false;  // a line between groups of items
  bool grayed = false;     // shown grey and not selectable
  bool checked = false;    // shown with a check mark
};

// The class (WM_CLASS) of the menu's window.
constexpr char kPopupMenuClass[] = "Orbiqua Popup Menu";

// The layout of the menu's window: a frame of kMenuFrame pixels, then the items from the
// top, kMenuItemHeight pixels each and kMenuSeparatorHeight for a separator.
constexpr int kMenuFrame = 3;
constexpr int kMenuItemHeight = 24;
constexpr int kMenuSeparatorHeight = 9;

// The top of the item at `index` in the menu window's coordinates.
int MenuItemTop(const std::vector<MenuItem>& items, std::size_t index);
// The height of the whole menu window.
int MenuHeight(const std::vector<MenuItem>& items);

// Shows the menu with its right edge at the pointer, below the pointer when there is room
// and above it otherwise, and waits until the user chooses an item (a click on it, or Return
// on the highlighted item: `chosen` becomes its id) or dismisses the menu (a click outside,
// Escape, CancelPopupMenus, or `cancel` set: `chosen` becomes 0). False, and no menu, when
// there is no display, the pointer's position cannot be read, the pointer and keyboard
// cannot be grabbed (another program holds them), or `cancel` was set before it showed.
bool TrackPopupMenu(const std::vector<MenuItem>& items, unsigned& chosen,
                    const std::atomic<bool>* cancel = nullptr);

// Dismisses every menu this process shows now.
void CancelPopupMenus();

}  // namespace platform
