#pragma once

// Warns when a method runs on an object whose address cannot be valid. Reports only.
class ThisPointerGuard {
public:
    static constexpr unsigned long bound = 0xd0000;
    explicit ThisPointerGuard(const void *guarded);
};
