#pragma once

// Calls a method of a plain D-Bus interface as a script would (sdbus-c++,
// ordinary types) and waits up to ten seconds for its answer.

#include "platform/xpc/XPCObject.hpp"
#include "platform/xpc/detail/PlainCodec.hpp"

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace WexTesting {

struct PlainAnswer {
    // Empty for a reply.
    std::string errorName;
    std::string errorMessage;
    // The reply's values; for an error, its message and what follows it.
    platform::xpc::XPCObject::Array values;
};

inline PlainAnswer callPlainMethod(sdbus::IProxy& proxy, const std::string& interfaceName, const std::string& method,
                                   const std::function<void(sdbus::MethodCall&)>& arguments = {}) {
    auto message = proxy.createMethodCall(interfaceName, method);
    if (arguments) arguments(message);
    // Shared with the callback: a late answer finds it still there.
    auto answered = std::make_shared<std::promise<PlainAnswer>>();
    proxy.callMethod(
        message,
        [answered](sdbus::MethodReply& reply, const sdbus::Error* error) {
            PlainAnswer answer;
            if (error) {
                answer.errorName = error->getName();
                answer.errorMessage = error->getMessage();
            }
            answer.values = platform::xpc::detail::readPlainArguments(reply);
            answered->set_value(std::move(answer));
        },
        10'000'000);
    auto answer = answered->get_future();
    if (answer.wait_for(std::chrono::seconds(11)) != std::future_status::ready) {
        ADD_FAILURE() << method << " was not answered";
        return {};
    }
    return answer.get();
}

} // namespace WexTesting
