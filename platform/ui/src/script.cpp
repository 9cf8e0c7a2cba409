// Being written: the script front end. Until it lands, asking for it fails plainly.
#include <ntui.h>

namespace ntui {

std::unique_ptr<FrontEnd> MakeScript(const ScriptOptions &, std::string &error) {
  error = "the script front end is not built yet";
  return nullptr;
}

}  // namespace ntui
