#pragma once

#include <span>

#include "hw/chip/escapes.h"
#include "platform/desktop.h"
#include "platform/display_driver.h"

namespace vek::device {

/// Sends one block. Without `reply` the kernel is told that none is wanted.
template <class Request>
int SendEscape(HDC dc, const Request& request, typename Request::Reply* reply = nullptr) {
  const std::span<std::byte> output = std::as_writable_bytes(std::span(reply, reply ? 1 : 0));
  return platform::ExtEscape(dc, escape::kPrivateEscape, std::as_bytes(std::span(&request, 1)), output);
}

/// Sends it again for as long as the kernel asks for that.
template <class Request>
escape::Status SendEscapeRetry(HDC dc, const Request& request, typename Request::Reply* reply = nullptr) {
  for (;;) {
    const auto status = static_cast<escape::Status>(SendEscape(dc, request, reply));
    if (status != escape::Status::TryAgain) return status;
  }
}

/// The way to one adapter or context. It puts their handles into each request, and finds a DC to send it on.
class EscapeChannel {
 public:
  /// The channel of an adapter makes a DC for each request. That of a context makes one DC up front and keeps it for
  /// its life: the kernel hears only which adapter the DC's monitor is on, so any thread may send on it, and the
  /// application thread and the worker take turns on a context without a DC made and deleted at every turn.
  explicit EscapeChannel(escape::Handle adapter, escape::Handle context = 0)
      : adapter_(adapter),
        context_(context),
        dc_(context != 0 ? platform::OwnedDc(platform::kDisplayDevice) : platform::OwnedDc()) {}

  escape::Handle adapter() const { return adapter_; }

  template <class Request>
  escape::Status once(Request request, typename Request::Reply* reply = nullptr) {
    if constexpr (requires { request.adapter; }) request.adapter = adapter_;
    if constexpr (requires { request.context; }) request.context = context_;
    if (context_ != 0) return static_cast<escape::Status>(SendEscape(dc_.get(), request, reply));
    const platform::OwnedDc dc(platform::kDisplayDevice);
    return static_cast<escape::Status>(SendEscape(dc.get(), request, reply));
  }

  /// Repeats the request, without limit, until the kernel takes it.
  template <class Request>
  escape::Status retry(const Request& request, typename Request::Reply* reply = nullptr) {
    for (;;) {
      const escape::Status status = once(request, reply);
      if (status != escape::Status::NotTaken && status != escape::Status::TryAgain) return status;
    }
  }

  template <class Request>
  bool done(const Request& request, typename Request::Reply* reply = nullptr) {
    return retry(request, reply) == escape::Status::Done;
  }

  /// The context's DC. Only a context's channel has one.
  HDC dc() const { return dc_.get(); }

 private:
  escape::Handle adapter_;
  escape::Handle context_;
  platform::OwnedDc dc_;
};

}  // namespace vek::device
