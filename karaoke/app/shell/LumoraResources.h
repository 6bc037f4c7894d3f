#pragma once

// Registers the shared bundles the game draws from (icons, images with ":/vector/logo.svg",
// fonts); the game's own bundle is linked in with the library. Harmless to repeat.
void registerLumoraResources();
