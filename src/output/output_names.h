// The names of a run's files: where a name leads, and which names lead to one file.
#pragma once

#include <string>
#include <vector>

// The file a name leads to: a symbolic link's last target, even one not made yet. A loop of
// links is left as it is, for the open to refuse.
std::string followed(const std::string& name);

// Whether two names lead to the same file (by a link, a hard link, another spelling), or
// would once the file exists.
bool same_file(const std::string& a, const std::string& b);

// A file a run writes: "the onset file" and its name as given.
struct NamedOutput {
    std::string role;
    std::string name;
};

// The refusal line of the first output that is the recording or an output before it
// ("Error: the onset file X is the output file."); empty when all are apart. Outputs with an
// empty name are not written and not compared.
std::string name_clash(const std::string& input, const std::vector<NamedOutput>& outputs);
