#!/bin/bash
# The way many application bundles start Java: a script that runs the command.
cd /applications/tarnwick/; java --add-opens=java.desktop/sun.swing=ALL-UNNAMED --add-opens=java.desktop/sun.awt.shell=ALL-UNNAMED -jar ./tarnwick-bpmn-editor.jar ; exit;
