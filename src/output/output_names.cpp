#include "output_names.h"

#include <filesystem>
#include <system_error>

#include "utf16_text.h"

namespace {

namespace fs = std::filesystem;

std::string utf8_of(const fs::path& path) {
#ifdef _WIN32
    return utf8_from_wide(path.wstring());
#else
    return path.string();
#endif
}

}  // namespace

std::string followed(const std::string& name) {
    constexpr int kMostLinks = 40;
    std::error_code ec;
    fs::path path = file_path(name);
    int links = 0;
    for (; links < kMostLinks && fs::is_symlink(path, ec); ++links) {
        const fs::path to = fs::read_symlink(path, ec);
        if (ec) return name;
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    if (links == 0 || links == kMostLinks) return name;
    const fs::path named = fs::weakly_canonical(path, ec);
    return ec ? name : utf8_of(named);
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::equivalent(file_path(a), file_path(b), ec)) return true;
    const fs::path pa = fs::weakly_canonical(file_path(followed(a)), ec);
    if (ec) return false;
    const fs::path pb = fs::weakly_canonical(file_path(followed(b)), ec);
    return !ec && pa == pb;
}

std::string name_clash(const std::string& input, const std::vector<NamedOutput>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const NamedOutput& output = outputs[i];
        if (output.name.empty()) continue;
        const std::string line = "Error: " + output.role + " " + output.name + " is ";
        if (same_file(output.name, input)) return line + "the input file.";
        for (std::size_t j = 0; j < i; ++j) {
            if (!outputs[j].name.empty() && same_file(output.name, outputs[j].name))
                return line + outputs[j].role + ".";
        }
    }
    return {};
}
