#include "app/page_files.hpp"
#include "app/shell/application.hpp"
#include "app/test_channel.hpp"

int main(int argc, char** argv) {
    // Before any thread: it may change the environment.
    const vessora::TestChannel channel = vessora::settle_test_channel();
    return vessora::run_app(argc, argv, channel, vessora::page_table());
}
