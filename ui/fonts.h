// The interface font: Segoe UI where the system has it, a metric-close free face elsewhere.
#pragma once

// Makes "Segoe UI" the application's font family. Where the system lacks it, the family is
// mapped to Liberation Sans, whose letter widths are close enough that the fixed note columns
// hold the same texts as on Windows.
void use_interface_font();
