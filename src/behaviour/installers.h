#pragma once

#include "behaviour/app_hooks.h"
#include "device/state/render_shadow.h"

namespace vek::behaviour {

// The context installers of the applications that have their own, and the steps that several of them share.

/// Sets how the bound render state uses the guard band.
void RenderModeStep(gl::AppHookContext& hooks, device::GuardBandMode mode);
/// Divides the texture cache among the units more finely than the chip would, where the chip lets it be divided.
void LoadSampleTable(gl::AppHookContext& hooks);
/// Gives the upload ring blocks of the size that the application's adjuster chose.
void UseAppUploadBlocks(gl::AppHookContext& hooks);

void InstallDefaultHooks(gl::AppHookContext& hooks);
void InstallXsiHooks(gl::AppHookContext& hooks);
/// For both Maya programs.
void InstallMayaHooks(gl::AppHookContext& hooks);
void InstallSbzEngineHooks(gl::AppHookContext& hooks);
void InstallQuake3Hooks(gl::AppHookContext& hooks);
void InstallSeriousSamHooks(gl::AppHookContext& hooks);
void InstallMohaaHooks(gl::AppHookContext& hooks);
void InstallCityOfHeroesHooks(gl::AppHookContext& hooks);
void InstallIl2Hooks(gl::AppHookContext& hooks);
void InstallNoDrawHooks(gl::AppHookContext& hooks);
void InstallWowHooks(gl::AppHookContext& hooks);
void InstallCompareShaderHooks(gl::AppHookContext& hooks);
/// The games of one engine, whose lighting programs, lookup textures and screen copies it looks after.
void InstallDoom3Hooks(gl::AppHookContext& hooks);
void InstallQuake4Hooks(gl::AppHookContext& hooks);
void InstallPreyHooks(gl::AppHookContext& hooks);
void InstallEtqwHooks(gl::AppHookContext& hooks);

}  // namespace vek::behaviour
