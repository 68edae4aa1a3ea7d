// Path strings as the service keys them.
#pragma once

#include <optional>
#include <string>

namespace mwfsevents {

// Expands a leading "~" or "~user", drops empty and "." components and a trailing "/", and, in absolute paths,
// resolves ".." against the component before it. Symbolic links are not resolved.
std::string standardize_path(const std::string &path);

// "/a/b" -> "/a", "/a" -> "/", "/" -> "/", "a" -> "".
std::string deleting_last_path_component(const std::string &path);

// "/a/b" -> "b", "/" -> "/".
std::string last_path_component(const std::string &path);

// `dir` + "/" + `name`, without doubling the slash after "/".
std::string append_path_component(const std::string &dir, const std::string &name);

// Where the item that `fd` was opened on is now; none when that cannot be told or the item is gone.
std::optional<std::string> current_path_of_descriptor(int fd);

}  // namespace mwfsevents
