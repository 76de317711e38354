// zarnel-log: the monitor's byte path without a window, for lab machines and
// test rigs. It opens the port as the window does and writes the lines the
// window would show (or a raw or log capture) until a signal ends it.

#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "core/version.h"
#include "log/logoptions.h"
#include "log/runloop.h"

int main(int argc, char** argv) {
    using namespace zarnel::logtool;
    try {
        const std::vector<std::string_view> args(argv + 1, argv + argc);
        const ParsedOptions parsed = ParseLogOptions(args);
        if (!parsed.ok()) {
            std::fprintf(stderr, "zarnel-log: %s\nTry 'zarnel-log --help'.\n",
                         parsed.error.c_str());
            return kExitUsage;
        }
        if (parsed.options.help) {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
        if (parsed.options.version) {
            std::printf("zarnel-log %s\n", zarnel::kVersion);
            return kExitOk;
        }
        return RunLogger(parsed.options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zarnel-log: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "zarnel-log: unexpected failure\n");
    }
    return kExitFailure;
}
