/*
 * Builds the lines of the log: `messageAt` words the location and passes on to `message`, which
 * adds the severity and the line end.
 */
#include "glsl/common/info_sink.h"

#include "base/bits.h"
#include "base/text.h"

namespace vek::glsl {

void InfoSink::message(MessagePrefix prefix, std::string_view text) {
  // Indexed by `MessagePrefix`, so the order must follow that enum.
  constexpr std::string_view kPrefixes[] = {"", "WARNING: ", "ERROR: ", "INTERNAL ERROR: "};
  text_ += Concat(kPrefixes[ToUnderlying(prefix)], text, "\n");
}

void InfoSink::messageAt(MessagePrefix prefix, Location location, std::string_view text) {
  const std::string where =
      location.line ? Format("%d:%d", location.string, location.line) : Format("%d:? ", location.string);
  message(prefix, Concat(where, ": ", text));
}

}  // namespace vek::glsl
