#pragma once

// Registers the compiled-in bundles the editor draws from: the shared icon set (the window's
// buttons) and the images with the product logo ":/vector/logo.svg". Harmless to repeat.
void registerPeldResources();
