import java.nio.file.Files;
import java.nio.file.Path;

/**
 * Stands in for the editor's jar. Writes to the file named by the environment
 * variable OPENS_PROBE_RESULT, one "name=value" a line: the working folder as
 * the JVM took it (user.dir) and as the file system resolves it (cwd), then
 * whether each of the two packages of java.desktop that the editor needs is
 * open to the class path's unnamed module (true|false). The file is named from
 * outside because the working folder may vanish once the probe has ended.
 */
public final class OpensProbe {
    private static final String[] PACKAGES = {"sun.swing", "sun.awt.shell"};

    public static void main(String[] args) throws Exception {
        String resultPath = System.getenv("OPENS_PROBE_RESULT");
        if (resultPath == null) {
            System.err.println("OpensProbe: OPENS_PROBE_RESULT is not set");
            System.exit(2);
        }
        Module desktop = ModuleLayer.boot().findModule("java.desktop").orElseThrow();
        Module unnamed = OpensProbe.class.getModule();
        StringBuilder result = new StringBuilder();
        result.append("user.dir=").append(System.getProperty("user.dir")).append('\n');
        result.append("cwd=").append(Path.of(".").toRealPath()).append('\n');
        for (String name : PACKAGES) {
            result.append(name).append('=').append(desktop.isOpen(name, unnamed)).append('\n');
        }
        Files.writeString(Path.of(resultPath), result.toString());
    }
}
