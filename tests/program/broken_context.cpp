// The program as built, but with a page that has no files: its context
// cannot be made, so the start must fail before anything of the window exists.
#include "app/shell/application.hpp"

int main(int argc, char** argv) {
    const vessora::TestChannel channel = vessora::settle_test_channel();
    static const vessora::PageTable no_files{};
    return vessora::run_app(argc, argv, channel, no_files);
}
