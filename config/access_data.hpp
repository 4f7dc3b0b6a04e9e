// The shell's permission data: the manifests of the program and of the
// platform components it registers, the two grants, and the resolved table.
#pragma once

#include "platform/gate/access.hpp"

#include <memory>
#include <string>
#include <vector>

namespace shell {

// The fourteen page commands, in the manifest's order.
const std::vector<std::string>& program_command_names();

// The 19 manifests keyed by owner: `__app-acl__` and one per platform component.
platform::ManifestMap build_permission_manifests();

// `main-window-access`, then `splash-window-access`.
std::vector<platform::AccessGrant> access_grants();

// The grants resolved against the manifests; a pattern that does not compile
// or a permission that no manifest holds is fatal.
std::shared_ptr<const platform::AccessTable> build_access_table(const platform::ManifestMap& manifests);

}  // namespace shell
