#pragma once

// A set of assertions in which each value occurs at most once: inserting an
// assertion for a value takes out and invalidates the one that held it.
//
// GUARANTEES
// - Each change of the set is one locked step; insert() makes two (taking out
//   the old member, adding the new one). Invalidations and their handlers run
//   after the lock is released, so a handler may use the mutex again.
// - Invalid members stay until they are removed; count() and isEmpty() count
//   them, validAssertions() and values() do not.
//
//   ValueAssertionMutex<std::string> hidden;
//   hidden.insert(ValueAssertion<std::string>::make("volume", "HUD"));
//   bool hiding = hidden.values().contains("volume");

#include "WexFoundation/Assertions/ValueAssertion.hpp"
#include "WexFoundation/Concurrency/ThreadSafe.hpp"

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace WexFoundation {

template <class Value>
class ValueAssertionMutex {
public:
    using Assertion = std::shared_ptr<ValueAssertion<Value>>;
    // The set, keyed by the members' values.
    using Members = std::unordered_map<Value, Assertion>;

    // Takes out and invalidates the member of equal value (its handler runs
    // before the new one is in), then adds the assertion unless another
    // thread put in one of equal value meanwhile.
    void insert(const Assertion& assertion) {
        remove(assertion);
        assertions_.withLock([&](Members& members) { members.try_emplace(assertion->value(), assertion); });
    }

    // Takes out the member of equal value (perhaps another object than the
    // one given) and invalidates that member.
    void remove(const Assertion& assertion) {
        const Assertion taken = assertions_.withLock([&](Members& members) -> Assertion {
            const auto found = members.find(assertion->value());
            if (found == members.end()) return nullptr;
            Assertion member = std::move(found->second);
            members.erase(found);
            return member;
        });
        if (taken) taken->invalidate();
    }

    // Every member, valid or not.
    std::vector<Assertion> assertions() const {
        return assertions_.withLock([](const Members& members) {
            std::vector<Assertion> list;
            for (const auto& [value, assertion] : members) list.push_back(assertion);
            return list;
        });
    }
    // The set's lock box, for several steps under one lock.
    const ThreadSafe<Members>& assertionsAccess() const { return assertions_; }

    std::size_t count() const {
        return assertions_.withLock([](const Members& members) { return members.size(); });
    }
    bool isEmpty() const { return count() == 0; }

    // The members valid at the moment of reading.
    std::vector<Assertion> validAssertions() const {
        std::vector<Assertion> valid;
        for (auto& assertion : assertions()) {
            if (assertion->isValid()) valid.push_back(std::move(assertion));
        }
        return valid;
    }
    std::unordered_set<Value> values() const {
        std::unordered_set<Value> result;
        for (const auto& assertion : validAssertions()) result.insert(assertion->value());
        return result;
    }

private:
    ThreadSafe<Members> assertions_;
};

} // namespace WexFoundation
