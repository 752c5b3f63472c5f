// Unsaved work and quitting: the page's last word on whether its case has
// changes that are not saved, the close request the page has not answered
// yet, and the three commands over them.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/dispatch.hpp"

namespace vessora::app {

// The page's last `set_dirty`: the case on the page has changes that are not
// saved. Cleared just before the program is asked to end.
inline std::atomic<bool> DIRTY{false};
// When the first close request the page has not answered came, in
// milliseconds since 1970 by the wall clock; 0: none waiting.
inline std::atomic<std::uint64_t> CLOSE_ASKED_AT{0};

// `set_dirty` (`dirty`: boolean): stores it; null.
Answer set_dirty_command(const Call& call);
// `close_ack`: no request waiting any more; null.
Answer close_ack_command(const Call& call);
// `quit_app`: clears DIRTY, then asks the shell to end the program with exit
// code 0; null (which may not reach the page).
Answer quit_app_command(const Call& call);

}  // namespace vessora::app
