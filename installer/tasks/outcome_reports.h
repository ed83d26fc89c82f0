#pragma once

#include "installer/context/operation_context.h"
#include "installer/firmware/flash_outcome.h"
#include "installer/services/agent_update.h"
#include "installer/services/bridge_install.h"
#include "installer/services/printer_search.h"

// How the tasks tell the window, the hub and the log what an operation came to: for each ending of
// each operation, the status texts, progress, steps, result codes and log lines, in their order,
// from one table. An operation itself only returns its outcome.
//
// Each reports to the context's sink and log; returns whether the outcome is Ok.
bool reportOutcome(const OperationContext& context, const FlashOutcome& outcome);
bool reportOutcome(const OperationContext& context, const BridgeInstallOutcome& outcome);
bool reportOutcome(const OperationContext& context, const AgentUpdateOutcome& outcome);
bool reportOutcome(const OperationContext& context, const SearchOutcome& outcome);
