#pragma once

#include "behaviour/app_hooks.h"
#include "device/state/render_shadow.h"

namespace vek {

// The context installers of the applications that have their own, and the steps that several of them share.

/// Sets how the bound render state uses the guard band.
void RenderModeStep(AppHookContext& hooks, GuardBandMode mode);
/// Divides the texture cache among the units more finely than the chip would, where the chip lets it be divided.
void LoadSampleTable(AppHookContext& hooks);
/// Gives the upload ring blocks of the size that the application's adjuster chose.
void UseAppUploadBlocks(AppHookContext& hooks);

void InstallDefaultHooks(AppHookContext& hooks);
void InstallXsiHooks(AppHookContext& hooks);
/// For both Maya programs.
void InstallMayaHooks(AppHookContext& hooks);
void InstallSbzEngineHooks(AppHookContext& hooks);
void InstallQuake3Hooks(AppHookContext& hooks);
void InstallSeriousSamHooks(AppHookContext& hooks);
void InstallMohaaHooks(AppHookContext& hooks);
void InstallCityOfHeroesHooks(AppHookContext& hooks);
void InstallIl2Hooks(AppHookContext& hooks);
void InstallNoDrawHooks(AppHookContext& hooks);
void InstallWowHooks(AppHookContext& hooks);
void InstallCompareShaderHooks(AppHookContext& hooks);
/// The games of one engine, whose lighting programs, lookup textures and screen copies it looks after.
void InstallDoom3Hooks(AppHookContext& hooks);
void InstallQuake4Hooks(AppHookContext& hooks);
void InstallPreyHooks(AppHookContext& hooks);
void InstallEtqwHooks(AppHookContext& hooks);

}  // namespace vek
