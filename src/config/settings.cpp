#include "config/settings.h"

namespace vek {

// Never destroyed: contexts may still be torn down while the process exits.
SettingsRecord& LiveSettings = *new SettingsRecord;
DisplaySettings& CurrentSettings = *new DisplaySettings;

}  // namespace vek
