/*
 * Finds embedded data by a linear, case-sensitive search of the table.
 */
#include "Resources.h"

#include "platform/framework/Exception.h"

#include <string>

namespace platform {

std::string_view FindResource(std::string_view Name) {
    // If two entries share a name, the first one wins.
    for (const TResource& Resource : EmbeddedResources())
        if (Resource.Name == Name)
            return Resource.Data;
    throw Exception("the program carries no resource " + std::string(Name));
}

} // namespace platform
