// lumacast-versionblock: writes the version data that the build embeds into the executable.
//
//   lumacast-versionblock OUTPUT FILE_VERSION PRODUCT_VERSION KEY=VALUE...
//
// The strings go into the string table in the order given. The file holds the
// VS_VERSIONINFO block followed by the zero room that Windows reports with it.
#include "tools/versionblock/version_block.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    using namespace lc::versionblock;
    if (argc < 4) {
        std::cerr << "usage: lumacast-versionblock OUTPUT FILE_VERSION PRODUCT_VERSION "
                     "KEY=VALUE...\n";
        return 2;
    }
    try {
        VersionBlockInput in;
        in.file_version = parse_version_number(argv[2]);
        in.product_version = parse_version_number(argv[3]);
        for (int i = 4; i < argc; ++i) {
            const std::string arg = argv[i];
            const auto eq = arg.find('=');
            if (eq == std::string::npos || eq == 0)
                throw std::invalid_argument("expected KEY=VALUE: " + arg);
            in.strings.push_back({arg.substr(0, eq), arg.substr(eq + 1)});
        }
        const auto data = as_reported_version_data(build_version_block(in));

        const std::string out = argv[1];
        const std::string tmp = out + ".tmp";
        {
            std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
            if (!f.flush())
                throw std::runtime_error("cannot write " + tmp);
        }
        if (std::rename(tmp.c_str(), out.c_str()) != 0)
            throw std::runtime_error("cannot rename " + tmp + " to " + out);
    } catch (const std::exception& e) {
        std::cerr << "lumacast-versionblock: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
