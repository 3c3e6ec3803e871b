#include "Wexlo/App/tests/Responders.hpp"
