#pragma once

#include <chrono>
#include <functional>

namespace model {

class CItem;
class CurrentMachine;
class CVar;

// Sends the item's parameter text to `machine` as a variable record: node kind 33 with the
// text, its length + 1, the item's tree entry and the flag 1. Returns the machine's answer
// (0: not taken).
int SendItemText(CurrentMachine &machine, const CItem &item);

// Sends a changed variable to the current machine when that machine runs jobs by itself
// (node kind 33 with the variable's definition), then gives it 100 ms to take it. Nothing
// happens without a current machine or when it is not standalone.
void PushVariable(CVar &variable);

// How PushVariable waits after sending. An empty function restores the real sleep; tests
// install one that only records the time.
using PushPause = std::function<void(std::chrono::milliseconds)>;
void InstallPushPause(PushPause pause);

} // namespace model
