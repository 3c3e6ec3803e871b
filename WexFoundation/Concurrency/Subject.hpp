#pragma once

// Publish-and-subscribe of values without replay.
//
// Guarantees:
// - sink() registers a receiver until its token is destroyed or cancelled; a
//   receiver gets only values sent after it subscribed.
// - send() delivers on the sender's thread, synchronously, to a snapshot of
//   the receivers taken under a lock and called without it: a receiver may
//   subscribe, send, or cancel any token (its own included) while receiving.
//   A cancelled receiver gets nothing more, unless its delivery had already
//   started on another thread.
// - Values sent one after another by one thread reach each receiver in order.
// - Copies of a Subject or Publisher share the receivers.
//
//   WexFoundation::Subject<int> changes;
//   auto token = changes.sink([](const int& value) { show(value); });
//   changes.send(3);                                  // show(3)
//   WexFoundation::Publisher<int> face = changes.publisher();   // receive-only view

#include "WexFoundation/Base.hpp"
#include "WexBase/Cancellable.hpp"

#include <functional>
#include <memory>

namespace WexFoundation {

namespace detail {

// The receiver list of a subject, shared by its copies and publishers.
class SubjectCore : public std::enable_shared_from_this<SubjectCore> {
public:
    using Receiver = std::function<void(const void*)>;
    SubjectCore();
    virtual ~SubjectCore();
    virtual Cancellable subscribe(Receiver receiver);
    void send(const void* value) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A publisher without receivers of its own: each subscription connects anew.
class DeferredCore final : public SubjectCore {
public:
    explicit DeferredCore(std::function<Cancellable(Receiver)> connect) : connect_(std::move(connect)) {}
    Cancellable subscribe(Receiver receiver) override { return connect_(std::move(receiver)); }

private:
    std::function<Cancellable(Receiver)> connect_;
};

} // namespace detail

template <class T>
class Publisher {
public:
    Cancellable sink(std::function<void(const T&)> receive) const {
        return core_->subscribe(
            [receive = std::move(receive)](const void* value) { receive(*static_cast<const T*>(value)); });
    }

    // A publisher whose every subscriber is connected by `connect`: it gets
    // the receiver and returns the token that ends that subscription. The
    // operators (PublisherOperators.hpp) are built this way, so each
    // subscriber gets its own chain and sees what the source gives at its
    // subscription (a Published value's current value, for one).
    static Publisher deferred(std::function<Cancellable(std::function<void(const T&)>)> connect) {
        return Publisher(std::make_shared<detail::DeferredCore>(
            [connect = std::move(connect)](detail::SubjectCore::Receiver receiver) {
                return connect([receiver = std::move(receiver)](const T& value) { receiver(&value); });
            }));
    }

protected:
    explicit Publisher(std::shared_ptr<detail::SubjectCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::SubjectCore> core_;
};

template <class T>
class Subject : public Publisher<T> {
public:
    Subject() : Publisher<T>(std::make_shared<detail::SubjectCore>()) {}

    void send(const T& value) const { this->core_->send(&value); }
    Publisher<T> publisher() const { return *this; }
};

} // namespace WexFoundation
