#pragma once

// A list converted element by element that converts again only the elements
// that changed since the last list it was given: a list converted again
// unchanged costs a comparison and a copy per element instead of a full
// conversion. The result always equals converting every element, as long as
// the conversion depends on the element alone. A conversion that throws
// leaves nothing remembered. Thread-safe.
//
//   ConvertedList<Record, XPCObject> encoded;
//   const auto elements = encoded.convert(records, [](const Record& r) { return wire::device(r); });

#include "WexBase/UnfairLock.hpp"

#include <cstddef>
#include <utility>
#include <vector>

namespace WexClassic::wire {

template <class In, class Out>
class ConvertedList {
public:
    template <class Convert>
    std::vector<Out> convert(const std::vector<In>& inputs, Convert&& convert) {
        WexBase::UnfairLockGuard guard(lock_);
        // Elements keep their places in a list that has not changed shape.
        // Built in the storage of the list before last, kept for it.
        std::vector<std::pair<In, Out>> current = std::move(spare_);
        current.clear();
        current.reserve(inputs.size());
        std::vector<Out> outputs;
        outputs.reserve(inputs.size());
        try {
            for (std::size_t index = 0; index < inputs.size(); ++index) {
                const auto& input = inputs[index];
                if (index < last_.size() && last_[index].first == input) {
                    current.push_back(std::move(last_[index]));
                } else {
                    current.emplace_back(input, convert(input));
                }
                outputs.push_back(current.back().second);
            }
        } catch (...) {
            last_.clear();
            throw;
        }
        spare_ = std::move(last_);
        spare_.clear();
        last_ = std::move(current);
        return outputs;
    }

private:
    WexBase::UnfairLock lock_;
    // The last list's elements, each beside its conversion, in order.
    std::vector<std::pair<In, Out>> last_ WEX_GUARDED_BY(lock_);
    // Empty; its storage is reused for the next list.
    std::vector<std::pair<In, Out>> spare_ WEX_GUARDED_BY(lock_);
};

} // namespace WexClassic::wire
