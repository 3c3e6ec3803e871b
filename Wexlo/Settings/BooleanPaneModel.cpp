/*
 * Turns two snapshots of a tab's switches into preference writes, pairing keys and values by index
 * up to the shortest list.
 */
#include "Wexlo/Settings/BooleanPaneModel.hpp"

#include <algorithm>

namespace Wexlo {

void BooleanPaneModel::switchesDidChange(const std::vector<bool>& before, const std::vector<bool>& after) const {
    const auto count = std::min({options_.keys.size(), before.size(), after.size()});
    for (std::size_t index = 0; index < count; ++index) {
        if (after[index] != before[index]) options_.setValue(options_.keys[index], after[index]);
    }
}

} // namespace Wexlo
