#include "context/table/default_entries.h"

#include "context/table/command.h"

namespace vek::context {
namespace {

template <class Signature>
struct DefaultHandler;

template <class R, class... A>
struct DefaultHandler<R(A...)> {
  static R call(A...) { return R(); }
};

}  // namespace

// Written as a list of addresses, so that the loader fills it in before any code runs.
const Entries kDefaultEntries = {
#define CMD(slot, name, ...) reinterpret_cast<EntryFunction>(&DefaultHandler<SignatureOf<Slot::name>>::call),
#include "context/table/commands.def"
#undef CMD
};

}  // namespace vek::context
