#include "engine/sound/bass_binding.h"

#include "platform/folders.h"
#include "services/log/log_line.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace OgreBASS {
namespace {

const char kLibraryFile[] = "libbass.so";

struct Binding {
  void* library = nullptr;
  BassFunctions functions;
  std::string path;  // empty: the default
};

Binding& State() {
  static Binding binding;
  return binding;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const BassFunctions& Bass() { return State().functions; }

std::string BassLibraryPath() {
  const Binding& state = State();
  if (!state.path.empty()) return state.path;
  const std::string folder = platform::ProgramFolder();
  return folder.empty() ? std::string() : platform::JoinPath(folder, kLibraryFile);
}

void SetBassLibraryPath(const std::string& path) { State().path = path; }

bool LoadBassLibrary() {
  Binding& state = State();
  if (state.library != nullptr) return true;

  const std::string path = BassLibraryPath();
  if (path.empty() || !IsFile(path)) {
    LogMessage("*** --- BASS library not found: " + path);
    return false;
  }
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    LogMessage(FormatString("*** --- Unable to load the BASS library %s: %s", path.c_str(),
                            why != nullptr ? why : "unknown error"));
    return false;
  }

  BassFunctions functions;
#define ORBIQUA_BASS_BIND(name) \
  functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(library, #name));
  ORBIQUA_BASS_FUNCTIONS(ORBIQUA_BASS_BIND)
#undef ORBIQUA_BASS_BIND
  state.library = library;
  state.functions = functions;
  return true;
}

void UnloadBassLibrary() {
  Binding& state = State();
  if (state.library == nullptr) return;
  state.functions = BassFunctions();
  dlclose(state.library);
  state.library = nullptr;
}

std::string BassErrorName(int code) {
  switch (code) {
    case 0: return "BASS_OK";
    case 1: return "BASS_ERROR_MEM";
    case 2: return "BASS_ERROR_FILEOPEN";
    case 3: return "BASS_ERROR_DRIVER";
    case 4: return "BASS_ERROR_BUFLOST";
    case 5: return "BASS_ERROR_HANDLE";
    case 6: return "BASS_ERROR_FORMAT";
    case 7: return "BASS_ERROR_POSITION";
    case 8: return "BASS_ERROR_INIT";
    case 9: return "BASS_ERROR_START";
    case 14: return "BASS_ERROR_ALREADY";
    case 18: return "BASS_ERROR_NOCHAN";
    case 19: return "BASS_ERROR_ILLTYPE";
    case 20: return "BASS_ERROR_ILLPARAM";
    case 21: return "BASS_ERROR_NO3D";
    case 22: return "BASS_ERROR_NOEAX";
    case 23: return "BASS_ERROR_DEVICE";
    case 24: return "BASS_ERROR_NOPLAY";
    case 25: return "BASS_ERROR_FREQ";
    case 27: return "BASS_ERROR_NOTFILE";
    case 29: return "BASS_ERROR_NOHW";
    case 31: return "BASS_ERROR_EMPTY";
    case 32: return "BASS_ERROR_NONET";
    case 33: return "BASS_ERROR_CREATE";
    case 34: return "BASS_ERROR_NOFX";
    case 37: return "BASS_ERROR_NOTAVAIL";
    case 38: return "BASS_ERROR_DECODE";
    case 39: return "BASS_ERROR_DX";
    case 40: return "BASS_ERROR_TIMEOUT";
    case 41: return "BASS_ERROR_FILEFORM";
    case 42: return "BASS_ERROR_SPEAKER";
    case 43: return "BASS_ERROR_VERSION";
    case 44: return "BASS_ERROR_CODEC";
    case 45: return "BASS_ERROR_ENDED";
    case -1: return "BASS_ERROR_UNKNOWN";
    default: return FormatString("%i", code);
  }
}

std::string LastBassErrorName() {
  return BassErrorName(CallOr(Bass().BASS_ErrorGetCode, -1));
}

}  // namespace OgreBASS
