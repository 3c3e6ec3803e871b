#pragma once

// The intents' classes as the keyed forms name them: the eight object types,
// the twenty intents and their twenty responses, under their plain names.

#include "platform/intents/ClassRegistry.hpp"

namespace WexCore {

void registerIntentClasses(platform::intents::ClassRegistry& registry);

// A registry holding them all, made once per process.
const platform::intents::ClassRegistry& intentClasses();

} // namespace WexCore
