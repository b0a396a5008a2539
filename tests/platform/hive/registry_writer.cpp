// Writes many values into one key, as a second running copy of the program
// would: registry_writer <prefix> <count>. Exit code 0 when every write
// succeeded.
#include "platform/hive/WinReg.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::string prefix = argv[1];
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
        HKEY key = 0;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Race", 0, "", 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr) != ERROR_SUCCESS)
            return 1;
        const std::string name = prefix + std::to_string(i);
        const int outcome = RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                                           reinterpret_cast<const unsigned char*>(name.c_str()),
                                           static_cast<std::uint32_t>(name.size() + 1));
        RegCloseKey(key);
        if (outcome != ERROR_SUCCESS) {
            std::fprintf(stderr, "write %d failed: %d\n", i, outcome);
            return 1;
        }
    }
    return 0;
}
