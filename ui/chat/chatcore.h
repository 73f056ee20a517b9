#pragma once

// Placeholder for the chat core.
