// The colour picker. This platform draws none: the framework keeps whether
// the picker and the shared colour panel are open, so that code that opens
// and closes them behaves as it does where they are drawn.
#include "framework/application.h"
#include "internal.h"

static uint8_t picker_open = 0;
static uint8_t panel_exists = 0;

void rt_color_picker_reset(void)
{
    picker_open = 0;
    panel_exists = 0;
}

extern "C" {

FRAMEWORK_API void DesktopColorPicker_Show(void)
{
    if (rt_probe("DesktopColorPicker.Show", 1, 0) != RUNTIME_PROBE_PASS)
        return;
    rt_stack_check();
    if (rt_current_exception())
        return;
    picker_open = 1;
    panel_exists = 1;
}

// The picker first, then the shared panel, which outlives the picker where
// another part of the program opened it.
FRAMEWORK_API void DesktopColorPicker_Close(void)
{
    if (rt_probe("DesktopColorPicker.Close", 1, 0) != RUNTIME_PROBE_PASS)
        return;
    rt_stack_check();
    if (rt_current_exception())
        return;
    picker_open = 0;
    panel_exists = 0;
}

FRAMEWORK_API uint8_t DesktopColorPicker_IsOpen(void)
{
    rt_probe("DesktopColorPicker.IsOpen", 0, 0);
    return picker_open;
}

FRAMEWORK_API uint8_t DesktopColorPicker_PanelExists(void)
{
    rt_probe("DesktopColorPicker.PanelExists", 0, 0);
    return panel_exists;
}

} // extern "C"
