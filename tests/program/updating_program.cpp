// The program as built, but with its self-updater pointed at a test's own
// server and key, which the environment names: VESSORA_TEST_UPDATE_ENDPOINT,
// VESSORA_TEST_UPDATE_KEY (Base64 of a minisign public-key file) and
// VESSORA_TEST_UPDATE_CA (the server's certificate, trusted in place of the
// system's). Only the tests build it; the program itself has no such door.
#include <cstdlib>

#include "app/shell/application.hpp"

int main(int argc, char** argv) {
    const vessora::TestChannel channel = vessora::settle_test_channel();
    vessora::app::UpdaterSetup updater = vessora::app::built_in_updater_setup();
    if (const char* endpoint = std::getenv("VESSORA_TEST_UPDATE_ENDPOINT")) updater.endpoint = endpoint;
    if (const char* key = std::getenv("VESSORA_TEST_UPDATE_KEY")) updater.pubkey = key;
    if (const char* ca = std::getenv("VESSORA_TEST_UPDATE_CA")) updater.ca_file = ca;
    return vessora::run_app(argc, argv, channel, vessora::page_table(), updater);
}
