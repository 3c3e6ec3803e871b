#pragma once

// A box that owns one value and tells everybody who registered of every write
// that really changes it.
//
// GUARANTEES
// - A write of a value equal to the current one (by the value's ==) is neither
//   stored nor delivered, whatever its origin.
// - A change is stored first, then delivered synchronously on the writer's
//   thread: to a snapshot of the registered observers, then on the change
//   stream. A callback that reads the box sees the new value.
// - Callbacks may use the box: an observer registered during a delivery first
//   hears the next change; one removed during a delivery still hears the
//   current one. A write made from a callback is delivered completely at once;
//   the outer, older change is then not delivered any further (observers not
//   yet told of it, and the change stream, get only the newer value), so no
//   observer ends up holding the older value as the latest.
// - A registration lasts until its token is cancelled or destroyed; a token
//   that outlives the box cancels nothing.
// - The box takes no lock: use it from one thread or serial queue at a time.
//
// EXAMPLE
//   auto volume = TracksChanges<int>::make(50);
//   auto token = volume->observe({TracksChanges<int>::ObserverOption::initialize},
//                                [](const int& value) { show(value); });   // show(50)
//   volume->setWrappedValue(60);                                           // show(60)
//   token.cancel();

#include "WexFoundation/ChangeTracking/PreferenceChange.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/Cancellable.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexBase/UUID.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace WexFoundation {

template <class Value>
class TracksChangesObservable;

template <class Value>
class TracksChanges : public std::enable_shared_from_this<TracksChanges<Value>> {
public:
    using Change = PreferenceChange<Value>;

    enum class ObserverOption { initialize = 0 };
    static constexpr int rawValue(ObserverOption) { return 0; }
    static constexpr std::optional<ObserverOption> observerOptionFromRawValue(int raw) {
        if (raw == 0) return ObserverOption::initialize;
        return std::nullopt;
    }

    static std::shared_ptr<TracksChanges> make(Value initial) {
        return std::shared_ptr<TracksChanges>(new TracksChanges(std::move(initial)));
    }
    TracksChanges(const TracksChanges&) = delete;
    TracksChanges& operator=(const TracksChanges&) = delete;

    // A copy of the current value.
    Value wrappedValue() const { return value_; }
    // The current value in place, valid until the next change.
    const Value& currentValue() const { return value_; }
    // notifyObservers(value, local).
    void setWrappedValue(Value value) { notifyObservers(std::move(value), PreferenceChangeOrigin::local); }
    // Changes a copy of the value and writes it back as setWrappedValue().
    template <class F>
    void modifyWrappedValue(F&& change) {
        Value copy = value_;
        std::forward<F>(change)(copy);
        setWrappedValue(std::move(copy));
    }
    // Counts the changes stored so far (each value that entered the box).
    std::uint64_t generation() const { return generation_; }
    // The box itself, for owners that expose it beside the plain value.
    std::shared_ptr<TracksChanges> projectedValue() { return this->shared_from_this(); }

    // The one way a value enters the box after construction.
    void notifyObservers(Value value, PreferenceChangeOrigin origin);

    // Registers a callback of the value; with initialize (any non-empty list)
    // it is called once at once with the current value, and nobody else is.
    // The token's end ends the registration.
    Cancellable observe(const std::vector<ObserverOption>& options, std::function<void(const Value&)> callback);
    // Registers a callback of the whole change; never called at registration.
    Cancellable observeChanges(std::function<void(const Change&)> callback);

    // Every delivered change with its origin, to the receivers present at
    // that moment; no replay.
    Publisher<Change> changesPublisher() const { return changesSubject_.publisher(); }

    // The observable object for user-interface bindings: the same object as
    // long as anybody holds it. It keeps the box alive.
    std::shared_ptr<TracksChangesObservable<Value>> observable();

    // The value publisher: each new receiver gets the current value at once,
    // then every value delivered after.
    class ValuePublisher {
    public:
        Cancellable sink(std::function<void(const Value&)> receive) const;
        friend bool operator==(const ValuePublisher& a, const ValuePublisher& b) {
            return a.observable_ == b.observable_;
        }

    private:
        friend class TracksChanges;
        explicit ValuePublisher(std::shared_ptr<TracksChangesObservable<Value>> observable)
            : observable_(std::move(observable)) {}
        std::shared_ptr<TracksChangesObservable<Value>> observable_;
    };
    ValuePublisher publisher() { return ValuePublisher(observable()); }

private:
    explicit TracksChanges(Value initial) : value_(std::move(initial)) {}

    // Adds the callback under a new id; the token removes that id while the box lives.
    Cancellable add(std::function<void(const Change&)> callback);

    Value value_;
    std::vector<std::pair<UUID, std::function<void(const Change&)>>> observers_;
    Subject<Change> changesSubject_;
    // Counts stored changes, so that a delivery notices a newer one made by
    // one of its callbacks.
    std::uint64_t generation_ = 0;
    // Weak: the observable holds the box, and a strong link back would keep
    // both forever.
    std::weak_ptr<TracksChangesObservable<Value>> observable_;
};

// Mirrors a box for user-interface bindings. objectWillChange fires just
// before each new value; the value publisher gives the current value to each
// new receiver, then every new value. Made only by TracksChanges::observable().
template <class Value>
class TracksChangesObservable {
public:
    ~TracksChangesObservable() = default;
    TracksChangesObservable(const TracksChangesObservable&) = delete;
    TracksChangesObservable& operator=(const TracksChangesObservable&) = delete;

    const std::shared_ptr<TracksChanges<Value>>& target() const { return target_; }
    const Value& value() const { return value_; }
    Publisher<std::monostate> objectWillChange() const { return objectWillChange_.publisher(); }
    // The $value publisher.
    Cancellable sinkValue(std::function<void(const Value&)> receive) const {
        receive(value_);
        return valueSubject_.sink(std::move(receive));
    }

private:
    friend class TracksChanges<Value>;
    TracksChangesObservable(std::shared_ptr<TracksChanges<Value>> target, Value value)
        : target_(std::move(target)), value_(std::move(value)) {}

    void setValue(const Value& value) {
        objectWillChange_.send(std::monostate{});
        value_ = value;
        valueSubject_.send(value_);
    }

    std::shared_ptr<TracksChanges<Value>> target_;
    Value value_;
    Cancellable observation_;
    Subject<std::monostate> objectWillChange_;
    Subject<Value> valueSubject_;
};

template <class Value>
void TracksChanges<Value>::notifyObservers(Value value, PreferenceChangeOrigin origin) {
    if (value == value_) return;
    value_ = std::move(value);
    const std::uint64_t generation = ++generation_;
    const Change change{value_, origin};
    const auto snapshot = observers_;
    for (const auto& [id, callback] : snapshot) {
        if (generation_ != generation) return;
        callback(change);
    }
    if (generation_ != generation) return;
    changesSubject_.send(change);
}

template <class Value>
Cancellable TracksChanges<Value>::add(std::function<void(const Change&)> callback) {
    const UUID id;
    observers_.emplace_back(id, std::move(callback));
    return Cancellable([weak = this->weak_from_this(), id] {
        if (const auto self = weak.lock())
            std::erase_if(self->observers_, [&](const auto& entry) { return entry.first == id; });
    });
}

template <class Value>
Cancellable TracksChanges<Value>::observe(const std::vector<ObserverOption>& options,
                                          std::function<void(const Value&)> callback) {
    auto token = add([callback](const Change& change) { callback(change.value); });
    if (!options.empty()) callback(value_);
    return token;
}

template <class Value>
Cancellable TracksChanges<Value>::observeChanges(std::function<void(const Change&)> callback) {
    return add(std::move(callback));
}

template <class Value>
std::shared_ptr<TracksChangesObservable<Value>> TracksChanges<Value>::observable() {
    if (auto existing = observable_.lock()) return existing;
    std::shared_ptr<TracksChangesObservable<Value>> made(
        new TracksChangesObservable<Value>(this->shared_from_this(), value_));
    std::weak_ptr<TracksChangesObservable<Value>> weak = made;
    made->observation_ = observe({ObserverOption::initialize}, [weak](const Value& value) {
        if (auto observable = weak.lock()) observable->setValue(value);
    });
    observable_ = made;
    return made;
}

template <class Value>
Cancellable TracksChanges<Value>::ValuePublisher::sink(std::function<void(const Value&)> receive) const {
    return observable_->sinkValue(std::move(receive));
}

} // namespace WexFoundation
