import java.nio.file.Files;
import java.nio.file.Path;

/**
 * Stands in for the editor's jar: writes to "opens-result.txt" in its working
 * folder whether the two packages of java.desktop that the editor needs are
 * open to the class path's unnamed module, one "package=true|false" a line.
 */
public final class OpensProbe {
    private static final String[] PACKAGES = {"sun.swing", "sun.awt.shell"};

    public static void main(String[] args) throws Exception {
        Module desktop = ModuleLayer.boot().findModule("java.desktop").orElseThrow();
        Module unnamed = OpensProbe.class.getModule();
        StringBuilder result = new StringBuilder();
        for (String name : PACKAGES) {
            result.append(name).append('=').append(desktop.isOpen(name, unnamed)).append('\n');
        }
        Files.writeString(Path.of("opens-result.txt"), result.toString());
    }
}
