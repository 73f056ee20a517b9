#pragma once

// Placeholder; filled in with the tests that use it.
