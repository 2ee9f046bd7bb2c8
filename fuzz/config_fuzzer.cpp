// One text as each of the files that the settings come from.

#include "config/read/conf_store.h"
#include "config/read/load_settings.h"
#include "fuzzer.h"
#include "platform/files.h"
#include "platform/registry.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vek;
  // Made on the first input, before any platform call below, so that the paths already lie under
  // the private root.
  static const fuzz::PrivateRoot root;
  const std::string windows(platform::kWindowsDirectory), system(platform::kSystemDirectory);
  platform::CreateDirectories(system);
  for (const std::string& path :
       {windows + "\\vekogl.conf", windows + "\\vekogl.xml", system + "\\vekogl_perfcount.conf",
        root.path() + '/' + std::string(platform::kRegistryFileName)}) {
    const platform::File file = platform::OpenFile(path, "wb");
    // fwrite returns 0 for a size of 0, so an empty input is let through and leaves an empty file.
    fuzz::Require(file && (size == 0 || std::fwrite(data, size, 1, file.get()) == 1), path);
  }
  config::LoadSettings();
  // The text also goes straight to the parser, whatever LoadSettings makes of the files.
  const config::ConfStore names(fuzz::AsText(data, size));
  return 0;
}
