// The script engines of this program as COM classes: the programs that run
// scripts, and the test programs, call RegisterScriptEngines at start-up.
#pragma once

namespace korvo {

// Registers each engine's class factory and its language names as ProgIDs,
// and writes the registry values "<language>\CLSID" (the class identifier
// by which a host finds the engine of a language) only where they are
// missing or different. Calling it again changes nothing.
void RegisterScriptEngines();

} // namespace korvo
