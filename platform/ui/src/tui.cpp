// Being written: the terminal front end. Until it lands, asking for it fails plainly.
#include <ntui.h>

namespace ntui {

std::unique_ptr<FrontEnd> MakeTui(std::string &error) {
  error = "the terminal front end is not built yet";
  return nullptr;
}

}  // namespace ntui
