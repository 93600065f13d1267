#pragma once

#include <span>
#include <string_view>

namespace platform {

// A file built into the program, found by name (the form layouts, the main icon).
struct TResource {
    std::string_view Name;
    std::string_view Data;
};

// The program's table of resources; the build generates it from the files in res/.
std::span<const TResource> EmbeddedResources();

// The named resource's contents; throws Exception when the program carries none by that name.
std::string_view FindResource(std::string_view Name);

} // namespace platform
