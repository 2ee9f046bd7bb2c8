#include "capture/immediate/immediate_calls.h"

#include <type_traits>
#include <utility>

#include "context/table/command.h"

namespace vek::capture {
namespace {

template <CallData D>
using ValueOf =
    std::conditional_t<D == CallData::Float, GLfloat, std::conditional_t<D == CallData::Double, GLdouble, GLubyte>>;

/// `T`, once for each index of a pack.
template <class T, size_t>
using Each = T;

template <class T, size_t... I>
constexpr auto ValuesSignature(std::index_sequence<I...>) -> void (*)(Each<T, I>...);

/// The signature a row describes: one pointer to its values, or each value by itself.
template <size_t Row>
using RowSignature =
    std::conditional_t<kImmediateCalls[Row].vector, void(const ValueOf<kImmediateCalls[Row].data>*),
                       std::remove_pointer_t<decltype(ValuesSignature<ValueOf<kImmediateCalls[Row].data>>(
                           std::make_index_sequence<kImmediateCalls[Row].components>()))>>;

template <size_t... Row>
constexpr bool RowsMatchTheirCommands(std::index_sequence<Row...>) {
  return (std::is_same_v<context::SignatureOf<kImmediateCalls[Row].slot>, RowSignature<Row>> && ...);
}

static_assert(RowsMatchTheirCommands(std::make_index_sequence<std::size(kImmediateCalls)>()),
              "each row's form, type and component count are those of its command");

}  // namespace
}  // namespace vek::capture
