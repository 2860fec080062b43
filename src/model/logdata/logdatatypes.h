#pragma once

// Registers the value types of the per-log model that travel in queued signals and variants
// under the names receivers look them up by. Safe to call more than once.
void registerLogDataMetaTypes();
