// The names of the tests' support library live in namespace test_support. Every file of
// the library includes this header, so the libraries below it are seen without
// qualification.
#pragma once

namespace mbus {}
namespace common {}
namespace common_widgets {}

namespace test_support {
using namespace mbus;
using namespace common;
using namespace common_widgets;
} // namespace test_support
