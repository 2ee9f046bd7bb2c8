#pragma once

#include "material.h"
#include "mesh.h"
#include "shadow_map.h"

/// A knot, some crates and a ball on a tiled floor, behind a glass sphere. Its GL objects go with the context.
class Scene {
 public:
  explicit Scene(float aspect);

  void draw(float seconds);

 private:
  void drawShadows();
  void drawCamerasView();
  void drawKnot() const;
  void drawProps() const;
  void drawGlass() const;

  const float aspect_;
  float seconds_ = 0;

  const GLuint sphereList_ = CompileDisplayList(MakeSphere());
  const GLuint cubeList_ = CompileDisplayList(MakeCube());
  const BufferedMesh knot_{MakeKnot()};
  const GLuint floorTexture_;
  const GLuint crateTexture_;
  const GLuint ballTexture_;
  const ShadowMap shadowMap_;
  const Material floorMaterial_;
  const Material knotMaterial_;
};
