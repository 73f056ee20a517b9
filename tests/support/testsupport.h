#pragma once

// Fixtures shared by the test folders (scriptable HTTP server, service launcher).
namespace TestSupport {
int placeholder();
}
