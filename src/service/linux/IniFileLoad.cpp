#include <fstream>
#include <sstream>

#include "service/IniFile.h"

namespace synchub::service {

// There is no profile API here: the file is parsed with the imitation of its rules.
IniFile IniFile::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

}  // namespace synchub::service
