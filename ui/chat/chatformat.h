#pragma once

// Placeholder for the chat texts and times.
