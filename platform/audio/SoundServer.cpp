/*
 * Asks the sound server for its name over a private libpulse main loop that runs on the calling
 * thread. The loop carries the connection through its states, sends one request when the context
 * is ready and ends on the answer, a failed context or the deadline. Whatever ends it, the result
 * is read from a local struct that the reply callback fills.
 */
#include "platform/audio/SoundServer.hpp"

#include <pulse/pulseaudio.h>

namespace platform::audio {

std::optional<std::string> soundServerName(std::chrono::milliseconds bound) {
    pa_mainloop* loop = pa_mainloop_new();
    if (loop == nullptr) return std::nullopt;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "wexlo-profile");
    struct Answer {
        std::optional<std::string> name;
        bool done = false;
    } answer;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool asked = false;
    if (context != nullptr && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        while (!answer.done && std::chrono::steady_clock::now() < deadline) {
            const auto state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state)) break;
            // The context stays ready on later turns, so the flag keeps the request from being
            // sent again.
            if (state == PA_CONTEXT_READY && !asked) {
                asked = true;
                pa_operation* operation = pa_context_get_server_info(
                    context,
                    [](pa_context*, const pa_server_info* info, void* data) {
                        auto& answer = *static_cast<Answer*>(data);
                        if (info != nullptr && info->server_name != nullptr) answer.name = info->server_name;
                        answer.done = true;
                    },
                    &answer);
                // Dropping this reference does not cancel the request; its callback still runs
                // from the dispatch below.
                if (operation != nullptr) pa_operation_unref(operation);
            }
            // Waits at most 50 ms at a time, so the bound holds.
            pa_mainloop_prepare(loop, 50 * 1000);
            pa_mainloop_poll(loop);
            pa_mainloop_dispatch(loop);
        }
        pa_context_disconnect(context);
    }
    if (context != nullptr) pa_context_unref(context);
    pa_mainloop_free(loop);
    return answer.name;
}

} // namespace platform::audio
