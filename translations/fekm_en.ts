<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Comparison</name>
    <message>
        <source>, SSE cannot be computed</source>
        <translation>, SSE cannot be computed</translation>
    </message>
    <message>
        <source>, SSE %1</source>
        <translation>, SSE %1</translation>
    </message>
    <message>
        <source>, no final centres</source>
        <translation>, no final centres</translation>
    </message>
    <message>
        <source>read ratio cannot be computed</source>
        <translation>read ratio cannot be computed</translation>
    </message>
    <message>
        <source>FEKM read about as many points as K-means</source>
        <translation>FEKM read about as many points as K-means</translation>
    </message>
    <message>
        <source>FEKM read %1x fewer points</source>
        <translation>FEKM read %1x fewer points</translation>
    </message>
    <message>
        <source>FEKM read %1x more points</source>
        <translation>FEKM read %1x more points</translation>
    </message>
    <message>
        <source>different points</source>
        <translation>different points</translation>
    </message>
    <message>
        <source>different starting centres</source>
        <translation>different starting centres</translation>
    </message>
    <message>
        <source>final centres %1 apart</source>
        <translation>final centres %1 apart</translation>
    </message>
    <message>
        <source>the distance of the final centres cannot be computed</source>
        <translation>the distance of the final centres cannot be computed</translation>
    </message>
    <message>
        <source>FEKM = K-means pass %1, %2</source>
        <translation>FEKM = K-means pass %1, %2</translation>
    </message>
    <message>
        <source>K-means stopped at its %1-pass budget; FEKM went on to step %2, %3</source>
        <translation>K-means stopped at its %1-pass budget; FEKM went on to step %2, %3</translation>
    </message>
    <message>
        <source>FAULT: FEKM&apos;s final centres equal no K-means pass; %1</source>
        <translation>FAULT: FEKM&apos;s final centres equal no K-means pass; %1</translation>
    </message>
    <message>
        <source>FEKM stopped: boundary list full</source>
        <translation>FEKM stopped: boundary list full</translation>
    </message>
    <message>
        <source>FEKM stopped by its cycle budget</source>
        <translation>FEKM stopped by its cycle budget</translation>
    </message>
    <message>
        <source>%1 ms (%2 computing, %3 reading, %4 drawing)</source>
        <translation>%1 ms (%2 computing, %3 reading, %4 drawing)</translation>
    </message>
    <message>
        <source>K-means: %1 pass, %2 reads, %3</source>
        <translation>K-means: %1 pass, %2 reads, %3</translation>
    </message>
    <message>
        <source>K-means: %1 passes, %2 reads, %3</source>
        <translation>K-means: %1 passes, %2 reads, %3</translation>
    </message>
    <message>
        <source>, stopped by the user at pass %1</source>
        <translation>, stopped by the user at pass %1</translation>
    </message>
    <message>
        <source>FEKM (unit-free rules): </source>
        <translation>FEKM (unit-free rules): </translation>
    </message>
    <message>
        <source>FEKM (original rules): </source>
        <translation>FEKM (original rules): </translation>
    </message>
    <message>
        <source>%1 scan, %2 + %3 sample reads</source>
        <translation>%1 scan, %2 + %3 sample reads</translation>
    </message>
    <message>
        <source>%1 scans, %2 + %3 sample reads</source>
        <translation>%1 scans, %2 + %3 sample reads</translation>
    </message>
    <message>
        <source>, stopped by the user at cycle %1, step %2</source>
        <translation>, stopped by the user at cycle %1, step %2</translation>
    </message>
    <message>
        <source>%1 ms</source>
        <translation>%1 ms</translation>
    </message>
    <message>
        <source>K-means</source>
        <translation>K-means</translation>
    </message>
    <message>
        <source>%1 pass</source>
        <translation>%1 pass</translation>
    </message>
    <message>
        <source>%1 passes</source>
        <translation>%1 passes</translation>
    </message>
    <message>
        <source>, stopped</source>
        <translation>, stopped</translation>
    </message>
    <message>
        <source>, at its limit</source>
        <translation>, at its limit</translation>
    </message>
    <message>
        <source>FEKM (unit-free)</source>
        <translation>FEKM (unit-free)</translation>
    </message>
    <message>
        <source>FEKM (original)</source>
        <translation>FEKM (original)</translation>
    </message>
    <message>
        <source>stopped in its sample run</source>
        <translation>stopped in its sample run</translation>
    </message>
    <message>
        <source>%1 scan</source>
        <translation>%1 scan</translation>
    </message>
    <message>
        <source>%1 scans</source>
        <translation>%1 scans</translation>
    </message>
    <message>
        <source>, boundary list full</source>
        <translation>, boundary list full</translation>
    </message>
    <message>
        <source>, at its cycle limit</source>
        <translation>, at its cycle limit</translation>
    </message>
    <message>
        <source>%1 + %2 sample</source>
        <translation>%1 + %2 sample</translation>
    </message>
    <message>
        <source>both took %1</source>
        <translation>both took %1</translation>
    </message>
    <message>
        <source>K-means finished sooner (%1 against %2)</source>
        <translation>K-means finished sooner (%1 against %2)</translation>
    </message>
    <message>
        <source>FEKM finished sooner (%1 against %2)</source>
        <translation>FEKM finished sooner (%1 against %2)</translation>
    </message>
    <message>
        <source>K-means finished %1x sooner (%2 against %3)</source>
        <translation>K-means finished %1x sooner (%2 against %3)</translation>
    </message>
    <message>
        <source>FEKM finished %1x sooner (%2 against %3)</source>
        <translation>FEKM finished %1x sooner (%2 against %3)</translation>
    </message>
    <message>
        <source>FEKM went on to step %1, %2 from K-means&apos; last centres</source>
        <translation>FEKM went on to step %1, %2 from K-means&apos; last centres</translation>
    </message>
    <message>
        <source>FEKM ended on K-means&apos; final centres (pass %1)</source>
        <translation>FEKM ended on K-means&apos; final centres (pass %1)</translation>
    </message>
    <message>
        <source>FEKM ended on the centres of K-means&apos; pass %1, %2 from its final ones</source>
        <translation>FEKM ended on the centres of K-means&apos; pass %1, %2 from its final ones</translation>
    </message>
    <message>
        <source>K-means stopped at its %1-pass limit still moving (its last pass moved a centre %2)</source>
        <translation>K-means stopped at its %1-pass limit still moving (its last pass moved a centre %2)</translation>
    </message>
    <message>
        <source>K-means was stopped at pass %1</source>
        <translation>K-means was stopped at pass %1</translation>
    </message>
    <message>
        <source>FEKM was stopped in its sample run, before its first scan</source>
        <translation>FEKM was stopped in its sample run, before its first scan</translation>
    </message>
    <message>
        <source>FEKM was stopped in cycle %1</source>
        <translation>FEKM was stopped in cycle %1</translation>
    </message>
    <message>
        <source>: nothing to compare.</source>
        <translation>: nothing to compare.</translation>
    </message>
    <message>
        <source>The runs read different points: nothing to compare.</source>
        <translation>The runs read different points: nothing to compare.</translation>
    </message>
    <message>
        <source>The unit-free rules (FEKM rules menu) keep every boundary point.</source>
        <translation>The unit-free rules (FEKM rules menu) keep every boundary point.</translation>
    </message>
    <message>
        <source>, stopped by the user in the sample run, before the first scan</source>
        <translation>, stopped by the user in the sample run, before the first scan</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Orvandel, 31746290, Data Mining, Fast and Exact K-Means Algorithm</source>
        <translation>Orvandel, 31746290, Data Mining, Fast and Exact K-Means Algorithm</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>K-Means</source>
        <translation>K-Means</translation>
    </message>
    <message>
        <source>FEKM</source>
        <translation>FEKM</translation>
    </message>
    <message>
        <source>Clusters (k):</source>
        <translation>Clusters (k):</translation>
    </message>
    <message>
        <source>Points/Click:</source>
        <translation>Points/Click:</translation>
    </message>
    <message>
        <source>200</source>
        <translation>200</translation>
    </message>
    <message>
        <source>400</source>
        <translation>400</translation>
    </message>
    <message>
        <source>600</source>
        <translation>600</translation>
    </message>
    <message>
        <source>700</source>
        <translation>700</translation>
    </message>
    <message>
        <source>Range</source>
        <translation>Range</translation>
    </message>
    <message>
        <source>100</source>
        <translation>100</translation>
    </message>
    <message>
        <source>1000</source>
        <translation>1000</translation>
    </message>
    <message>
        <source>2000</source>
        <translation>2000</translation>
    </message>
    <message>
        <source>f:</source>
        <translation>f:</translation>
    </message>
    <message>
        <source>Disk IO Latency Per Point(us)</source>
        <translation>Disk IO Latency Per Point(us)</translation>
    </message>
    <message>
        <source> Show Border Points</source>
        <translation> Show Border Points</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>Soldaki panele mouse ile tıklayarak veri setini oluşturacak noktaları oluşturunuz.

K-Means ve FEKM yöntemleri ile kümeleme işlemi yapabilirsiniz.
</source>
        <translation>Click on the drawing area on the left to create the points of the data set.

You can cluster them with the K-Means and FEKM methods.
</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>&amp;Language</source>
        <translation>&amp;Language</translation>
    </message>
    <message>
        <source>&amp;Open Points…</source>
        <translation>&amp;Open Points…</translation>
    </message>
    <message>
        <source>&amp;Save Points…</source>
        <translation>&amp;Save Points…</translation>
    </message>
    <message>
        <source>&amp;Export Picture…</source>
        <translation>&amp;Export Picture…</translation>
    </message>
    <message>
        <source>Save &amp;Logs…</source>
        <translation>Save &amp;Logs…</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Quit</translation>
    </message>
    <message>
        <source>row: %1</source>
        <translation>row: %1</translation>
    </message>
    <message>
        <source>Mean: x: %1 y: %2</source>
        <translation>Mean: x: %1 y: %2</translation>
    </message>
    <message>
        <source>Mean change: %1</source>
        <translation>Mean change: %1</translation>
    </message>
    <message>
        <source>Radii Error : dist: %1  CA: %2</source>
        <translation>Radii Error : dist: %1  CA: %2</translation>
    </message>
    <message>
        <source>Radii Error. Restarting.. </source>
        <translation>Radii Error. Restarting.. </translation>
    </message>
    <message>
        <source>FEKM :: Başlangıç Süre: %1 ms
</source>
        <translation>FEKM :: Start-up Time: %1 ms
</translation>
    </message>
    <message>
        <source>
FEKM :: İterasyon : %1</source>
        <translation>
FEKM :: Iteration : %1</translation>
    </message>
    <message>
        <source>FEKM :: CATableRows : %1</source>
        <translation>FEKM :: CATableRows : %1</translation>
    </message>
    <message>
        <source>FEKM :: Boundary count : %1 : Error too much boundary points. 
</source>
        <translation>FEKM :: Boundary count : %1 : Error too much boundary points. 
</translation>
    </message>
    <message>
        <source>FEKM :: Boundary count : %1 
</source>
        <translation>FEKM :: Boundary count : %1 
</translation>
    </message>
    <message>
        <source>Initial Means: x: %1 y: %2</source>
        <translation>Initial Means: x: %1 y: %2</translation>
    </message>
    <message>
        <source>FEKM :: Süre: %1 ms
</source>
        <translation>FEKM :: Time: %1 ms
</translation>
    </message>
    <message>
        <source>FEKM :: Nokta Sayısı: %1</source>
        <translation>FEKM :: Number of Points: %1</translation>
    </message>
    <message>
        <source>FEKM :: Tekrar Tarama Sayısı: %1</source>
        <translation>FEKM :: Number of Rescans: %1</translation>
    </message>
    <message>
        <source>FEKM :: Kurallar : birimden bağımsız</source>
        <translation>FEKM :: Rules : unit-free</translation>
    </message>
    <message>
        <source>Başlangıç Süre: %1 ms
</source>
        <translation>Start-up Time: %1 ms
</translation>
    </message>
    <message>
        <source>K-means Süre: %1 ms
</source>
        <translation>K-means Time: %1 ms
</translation>
    </message>
    <message>
        <source>Nokta Sayısı: %1</source>
        <translation>Number of Points: %1</translation>
    </message>
    <message>
        <source>Iterasyon Sayısı: %1</source>
        <translation>Number of Iterations: %1</translation>
    </message>
    <message>
        <source>Cluster Center[%1]: %2 , %3</source>
        <translation>Cluster Center[%1]: %2 , %3</translation>
    </message>
    <message>
        <source>%1 was not opened: a run is in progress.</source>
        <translation>%1 was not opened: a run is in progress.</translation>
    </message>
    <message>
        <source>There are no points to save.</source>
        <translation>There are no points to save.</translation>
    </message>
    <message>
        <source>There are no points to export.</source>
        <translation>There are no points to export.</translation>
    </message>
    <message>
        <source>==== FEKM ====</source>
        <translation>==== FEKM ====</translation>
    </message>
    <message>
        <source>==== K-means ====</source>
        <translation>==== K-means ====</translation>
    </message>
    <message>
        <source>There are no points yet: click on the drawing area.</source>
        <translation>There are no points yet: click on the drawing area.</translation>
    </message>
    <message>
        <source>Open Points</source>
        <translation>Open Points</translation>
    </message>
    <message>
        <source>Point files (*.csv *.npy *.txt *.tsv);;All files (*)</source>
        <translation>Point files (*.csv *.npy *.txt *.tsv);;All files (*)</translation>
    </message>
    <message>
        <source>Save Points</source>
        <translation>Save Points</translation>
    </message>
    <message>
        <source>CSV (*.csv);;NumPy (*.npy)</source>
        <translation>CSV (*.csv);;NumPy (*.npy)</translation>
    </message>
    <message>
        <source>Export Picture</source>
        <translation>Export Picture</translation>
    </message>
    <message>
        <source>PNG picture (*.png)</source>
        <translation>PNG picture (*.png)</translation>
    </message>
    <message>
        <source>Save Logs</source>
        <translation>Save Logs</translation>
    </message>
    <message>
        <source>Text (*.txt)</source>
        <translation>Text (*.txt)</translation>
    </message>
    <message>
        <source>%1 cannot be saved: %2</source>
        <translation>%1 cannot be saved: %2</translation>
    </message>
    <message>
        <source>%1 cannot be saved: the picture cannot be encoded</source>
        <translation>%1 cannot be saved: the picture cannot be encoded</translation>
    </message>
    <message>
        <source>%1 point</source>
        <translation>%1 point</translation>
    </message>
    <message>
        <source>%1 points</source>
        <translation>%1 points</translation>
    </message>
    <message>
        <source>Opening %1…</source>
        <translation>Opening %1…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%1 holds %2 points; the window takes at most %3 on this computer (about %4 bytes a point, half of the memory available). fekm-compare runs K-means and FEKM on data of that size.</source>
        <translation>%1 holds %2 points; the window takes at most %3 on this computer (about %4 bytes a point, half of the memory available). fekm-compare runs K-means and FEKM on data of that size.</translation>
    </message>
    <message>
        <source>FEKM &amp;rules</source>
        <translation>FEKM &amp;rules</translation>
    </message>
    <message>
        <source>&amp;Original</source>
        <translation>&amp;Original</translation>
    </message>
    <message>
        <source>Radii from the mean member distance; settled at a total move of 0.1; a boundary list of 2,000 points</source>
        <translation>Radii from the mean member distance; settled at a total move of 0.1; a boundary list of 2,000 points</translation>
    </message>
    <message>
        <source>&amp;Unit-free</source>
        <translation>&amp;Unit-free</translation>
    </message>
    <message>
        <source>Radii from the centres&apos; standard error; settled when no centre moves; no limit on the boundary list</source>
        <translation>Radii from the centres&apos; standard error; settled when no centre moves; no limit on the boundary list</translation>
    </message>
    <message>
        <source>FEKM :: Kullanıcı durdurdu: İterasyon %1, adım %2</source>
        <translation>FEKM :: Stopped by the user at cycle %1, step %2</translation>
    </message>
    <message>
        <source>Kullanıcı durdurdu: geçiş %1</source>
        <translation>Stopped by the user at pass %1</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Stops the run (Esc)</source>
        <translation>Stops the run (Esc)</translation>
    </message>
    <message>
        <source>K-means: pass %1 of at most %2, %3 points read, %4 s</source>
        <translation>K-means: pass %1 of at most %2, %3 points read, %4 s</translation>
    </message>
    <message>
        <source>scan %1 of %2 points</source>
        <translation>scan %1 of %2 points</translation>
    </message>
    <message>
        <source>scan done</source>
        <translation>scan done</translation>
    </message>
    <message>
        <source>FEKM: cycle %1, %2, exact step %3, %4 s</source>
        <translation>FEKM: cycle %1, %2, exact step %3, %4 s</translation>
    </message>
    <message>
        <source>sample run pass %1</source>
        <translation>sample run pass %1</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>&amp;Y axis up</source>
        <translation>&amp;Y axis up</translation>
    </message>
    <message>
        <source>Flips the view so that y grows upward, as on maps and most plots; the points keep their coordinates</source>
        <translation>Flips the view so that y grows upward, as on maps and most plots; the points keep their coordinates</translation>
    </message>
    <message>
        <source>x %1, y %2</source>
        <translation>x %1, y %2</translation>
    </message>
    <message>
        <source>==== Comparison ====</source>
        <translation>==== Comparison ====</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>Passes or scans</source>
        <translation>Passes or scans</translation>
    </message>
    <message>
        <source>Reads</source>
        <translation>Reads</translation>
    </message>
    <message>
        <source>Computing</source>
        <translation>Computing</translation>
    </message>
    <message>
        <source>Reading</source>
        <translation>Reading</translation>
    </message>
    <message>
        <source>Drawing</source>
        <translation>Drawing</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>SSE</source>
        <translation>SSE</translation>
    </message>
    <message>
        <source>FEKM :: Kullanıcı durdurdu: örnek çalıştırmada, ilk taramadan önce</source>
        <translation>FEKM :: Stopped by the user in the sample run, before the first scan</translation>
    </message>
    <message>
        <source>%1 — %2</source>
        <translation>%1 — %2</translation>
    </message>
    <message>
        <source>Tüm noktaları siler ve iki günlük panosunu boşaltır.</source>
        <translation>Removes every point and empties both log panes.</translation>
    </message>
    <message>
        <source>Tüm noktalar üzerinde K-means çalıştırır: merkezler kımıldamayana ya da 50 geçiş dolana dek her geçişte tüm noktaları okur.</source>
        <translation>Runs K-means on all points: each pass reads every point, until no centre moves or 50 passes are done.</translation>
    </message>
    <message>
        <source>FEKM çalıştırır: K-means&apos;i her onuncu noktadan oluşan örnek üzerinde çalıştırır, tüm noktaları bir kez tarar ve kesin merkezleri satır toplamlarından ve sınır noktalarından hesaplar; bir merkez güven yarıçapından çıkarsa yeni bir tarama başlar.</source>
        <translation>Runs FEKM: K-means on a sample of every tenth point, one scan of all points, then the exact centres from the row sums and the boundary points; a centre that leaves its confidence radius starts a new scan.</translation>
    </message>
    <message>
        <source>k: küme sayısı, 2 ile 10 arası. Merkezler nokta listesinin eşit aralıklı noktalarından başlar; Enter onları yeniden seçer.</source>
        <translation>k: the number of clusters, 2 to 10. The centres start on evenly spaced points of the point list; Enter seeds them again.</translation>
    </message>
    <message>
        <source>Nokta/Tıklama: çizim alanına her sol tıklamanın serptiği nokta sayısı.</source>
        <translation>Points/Click: how many points each left click on the drawing area scatters.</translation>
    </message>
    <message>
        <source>Aralık: bir tıklamanın noktalarının yayıldığı genişlik, birim olarak: yarısı bu kenarlı bir karede, yarısı bu yarıçaplı bir diskte.</source>
        <translation>Range: how far a click&apos;s points spread, in units: half in a square of this side, half on a disc of this radius.</translation>
    </message>
    <message>
        <source>f: FEKM&apos;in güven yarıçaplarının çarpanı. Örnek çalıştırmanın her merkezi bir yarıçap alır; yarıçapların kesin yerleştiremediği bir nokta sınır noktasıdır ve kesin adımlar için saklanır. Büyük f daha çok sınır noktası tutar ve daha az yeniden tarama ister.</source>
        <translation>f: the factor of FEKM&apos;s confidence radii. Each centre of the sample run gets a radius; a point that the radii cannot place for certain is a boundary point, kept for the exact steps. A larger f keeps more boundary points and needs fewer new scans.</translation>
    </message>
    <message>
        <source>Benzetilmiş disk: bir çalıştırma tüm noktaları (ya da FEKM&apos;in örneğini) her okuduğunda nokta başına beklenen mikrosaniye, noktalar yavaş bir diskteymiş gibi. 0: bekleme yok.</source>
        <translation>The simulated disk: microseconds waited per point each time a run reads all points (or FEKM&apos;s sample), as if they lay on a slow disk. 0: no wait.</translation>
    </message>
    <message>
        <source>Gecikme 0 iken FEKM her taramadan sonra bir saniye durur ve örneği ile sınır noktalarını işaretli gösterir.</source>
        <translation>With a latency of 0, FEKM pauses a second after each scan to show its sample and its boundary points marked.</translation>
    </message>
    <message>
        <source>Yakınlaştırma: %100 tüm noktaların sığdığı görünümdür, %1 ile %200 arası. Kaydırma çubuklarıyla gezinin.</source>
        <translation>Zoom: 100 % is the view that fits all points, from 1 % to 200 %. Move about with the scroll bars.</translation>
    </message>
    <message>
        <source>FEKM&apos;in günlüğü. CATableRows: küme özeti (CA) tablosunun satır sayısı; örnek çalıştırmanın her geçişi bir satır yazar: o geçişin merkezleri ve güven yarıçapları.</source>
        <translation>FEKM&apos;s log. CATableRows: the rows of the cluster abstract (CA) table; each pass of the sample run writes one: that pass&apos;s centres and their confidence radii.</translation>
    </message>
    <message>
        <source>K-means&apos;in günlüğü: başlangıç merkezleri, her geçişin merkezleri ve kayması, süresi ve son merkezleri.</source>
        <translation>K-means&apos; log: its starting centres, each pass&apos;s centres and their movement, its time and its final centres.</translation>
    </message>
    <message>
        <source>Çalıştırma: K-means ya da kurallarıyla FEKM.</source>
        <translation>The run: K-means, or FEKM under its rules.</translation>
    </message>
    <message>
        <source>K-means: tüm noktalar üzerindeki geçişleri. FEKM: sonuna dek okunan tüm nokta taramaları.</source>
        <translation>K-means: its passes over all points. FEKM: its scans of all points read to the end.</translation>
    </message>
    <message>
        <source>(Benzetilmiş) diskten okunan noktalar: K-means her geçişte tüm noktaları okur; FEKM her taramada bir kez, artı örnek çalıştırmasının her geçişinde örneğini.</source>
        <translation>Points read from the (simulated) disk: K-means reads all points each pass; FEKM reads them once per scan, and its sample each pass of its sample run.</translation>
    </message>
    <message>
        <source>Hesaplamaya giden süre: toplamdan okuma ve çizim çıkınca kalan.</source>
        <translation>Time spent computing: the total less reading and drawing.</translation>
    </message>
    <message>
        <source>Benzetilmiş disk için beklenen süre (gecikme).</source>
        <translation>Time waited for the simulated disk (the latency).</translation>
    </message>
    <message>
        <source>Boyamaya, panolara ve olaylara giden süre, renkler ekranda görünene dek.</source>
        <translation>Time spent painting, on the panes and on events, until the colours are on screen.</translation>
    </message>
    <message>
        <source>Çalıştırmanın günlükteki süresi ve ardından renkler ekranda görünene dek süren çizim.</source>
        <translation>The run&apos;s duration as its log gives it, and the drawing after it until the colours are on screen.</translation>
    </message>
    <message>
        <source>Tüm noktaların en yakın son merkeze uzaklıklarının kareleri toplamı: düşük olan daha sıkıdır.</source>
        <translation>The sum of squared distances of all points to their nearest final centre: lower is tighter.</translation>
    </message>
    <message>
        <source>%1 × %2 piksel</source>
        <translation>%1 × %2 pixels</translation>
    </message>
    <message>
        <source>Ekrandaki gibi, %1</source>
        <translation>As on screen, %1</translation>
    </message>
    <message>
        <source>Ekranın %1 katı, %2</source>
        <translation>%1 times the screen&apos;s, %2</translation>
    </message>
    <message>
        <source>Resmin boyutu:</source>
        <translation>Size of the picture:</translation>
    </message>
</context>
<context>
    <name>PlotView</name>
    <message>
        <source>Both axes have one scale: K-means measures distances in the data&apos;s own units, and so does this view.</source>
        <translation>Both axes have one scale: K-means measures distances in the data&apos;s own units, and so does this view.</translation>
    </message>
</context>
<context>
    <name>PointFile</name>
    <message>
        <source>%1 is not a finite number</source>
        <translation>%1 is not a finite number</translation>
    </message>
    <message>
        <source>a value is empty</source>
        <translation>a value is empty</translation>
    </message>
    <message>
        <source>%1 is not a number</source>
        <translation>%1 is not a number</translation>
    </message>
    <message>
        <source>%1, line %2: %3</source>
        <translation>%1, line %2: %3</translation>
    </message>
    <message>
        <source>%1 is UTF-16 text; save it as UTF-8</source>
        <translation>%1 is UTF-16 text; save it as UTF-8</translation>
    </message>
    <message>
        <source>the line is longer than %1 bytes</source>
        <translation>the line is longer than %1 bytes</translation>
    </message>
    <message>
        <source>expected two values (x and y), found %1</source>
        <translation>expected two values (x and y), found %1</translation>
    </message>
    <message>
        <source> (a decimal comma is not read: write 1.5, not 1,5)</source>
        <translation> (a decimal comma is not read: write 1.5, not 1,5)</translation>
    </message>
    <message>
        <source>%1 holds no points</source>
        <translation>%1 holds no points</translation>
    </message>
    <message>
        <source>%1 is empty</source>
        <translation>%1 is empty</translation>
    </message>
    <message>
        <source>%1 is not a .npy file: it does not begin with NumPy&apos;s magic string</source>
        <translation>%1 is not a .npy file: it does not begin with NumPy&apos;s magic string</translation>
    </message>
    <message>
        <source>No file name was given</source>
        <translation>No file name was given</translation>
    </message>
    <message>
        <source>%1 is a folder, not a file of points</source>
        <translation>%1 is a folder, not a file of points</translation>
    </message>
    <message>
        <source>%1 does not exist</source>
        <translation>%1 does not exist</translation>
    </message>
    <message>
        <source>%1 is not a regular file</source>
        <translation>%1 is not a regular file</translation>
    </message>
    <message>
        <source>%1 cannot be read: %2</source>
        <translation>%1 cannot be read: %2</translation>
    </message>
    <message>
        <source>%1 was not saved: point %2 is not finite</source>
        <translation>%1 was not saved: point %2 is not finite</translation>
    </message>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>%1 cannot be written: %2</translation>
    </message>
    <message>
        <source>%1 is a folder; choose a file name</source>
        <translation>%1 is a folder; choose a file name</translation>
    </message>
    <message>
        <source>%1 cannot be saved: %2</source>
        <translation>%1 cannot be saved: %2</translation>
    </message>
    <message>
        <source>%1 is truncated: it ends inside its .npy header</source>
        <translation>%1 is truncated: it ends inside its .npy header</translation>
    </message>
    <message>
        <source>%1 is a .npy file of version %2.%3; versions 1.0, 2.0 and 3.0 are read</source>
        <translation>%1 is a .npy file of version %2.%3; versions 1.0, 2.0 and 3.0 are read</translation>
    </message>
    <message>
        <source>%1: its .npy header claims %2 bytes; at most %3 are read</source>
        <translation>%1: its .npy header claims %2 bytes; at most %3 are read</translation>
    </message>
    <message>
        <source>it does not begin with &apos;{&apos;</source>
        <translation>it does not begin with &apos;{&apos;</translation>
    </message>
    <message>
        <source>a key is not a quoted string</source>
        <translation>a key is not a quoted string</translation>
    </message>
    <message>
        <source>no &apos;:&apos; after %1</source>
        <translation>no &apos;:&apos; after %1</translation>
    </message>
    <message>
        <source>unexpected key %1</source>
        <translation>unexpected key %1</translation>
    </message>
    <message>
        <source>the key %1 appears twice</source>
        <translation>the key %1 appears twice</translation>
    </message>
    <message>
        <source>no &apos;,&apos; or &apos;}&apos; after the value of %1</source>
        <translation>no &apos;,&apos; or &apos;}&apos; after the value of %1</translation>
    </message>
    <message>
        <source>bytes follow its closing &apos;}&apos;</source>
        <translation>bytes follow its closing &apos;}&apos;</translation>
    </message>
    <message>
        <source>it lacks one of &apos;descr&apos;, &apos;fortran_order&apos; and &apos;shape&apos;</source>
        <translation>it lacks one of &apos;descr&apos;, &apos;fortran_order&apos; and &apos;shape&apos;</translation>
    </message>
    <message>
        <source>&apos;descr&apos; is not a quoted string</source>
        <translation>&apos;descr&apos; is not a quoted string</translation>
    </message>
    <message>
        <source>&apos;fortran_order&apos; is neither True nor False</source>
        <translation>&apos;fortran_order&apos; is neither True nor False</translation>
    </message>
    <message>
        <source>&apos;shape&apos; is not a tuple of whole numbers</source>
        <translation>&apos;shape&apos; is not a tuple of whole numbers</translation>
    </message>
    <message>
        <source>&apos;shape&apos; holds a number too large to be a size</source>
        <translation>&apos;shape&apos; holds a number too large to be a size</translation>
    </message>
    <message>
        <source>%1: its .npy header cannot be read: %2</source>
        <translation>%1: its .npy header cannot be read: %2</translation>
    </message>
    <message>
        <source>%1 holds values of type %2; only float64 (&apos;&lt;f8&apos;) is read</source>
        <translation>%1 holds values of type %2; only float64 (&apos;&lt;f8&apos;) is read</translation>
    </message>
    <message>
        <source>%1 is in Fortran order; save a C-order array (numpy.ascontiguousarray)</source>
        <translation>%1 is in Fortran order; save a C-order array (numpy.ascontiguousarray)</translation>
    </message>
    <message>
        <source>%1 has shape %2; the shape (n, 2) is read</source>
        <translation>%1 has shape %2; the shape (n, 2) is read</translation>
    </message>
    <message>
        <source>%1 is truncated: its header claims %2 rows (%3 bytes) but %4 bytes follow it</source>
        <translation>%1 is truncated: its header claims %2 rows (%3 bytes) but %4 bytes follow it</translation>
    </message>
    <message>
        <source>too many</source>
        <translation>too many</translation>
    </message>
    <message>
        <source>%1 has %2 bytes after its %3 rows; a .npy file ends with its values</source>
        <translation>%1 has %2 bytes after its %3 rows; a .npy file ends with its values</translation>
    </message>
    <message>
        <source>%1: row %2 (counting from 0) holds %3, which is not a finite number</source>
        <translation>%1: row %2 (counting from 0) holds %3, which is not a finite number</translation>
    </message>
    <message>
        <source>%1 holds %2 points; the limit is %3</source>
        <translation>%1 holds %2 points; the limit is %3</translation>
    </message>
    <message>
        <source>more than %1 points, the most a file may hold</source>
        <translation>more than %1 points, the most a file may hold</translation>
    </message>
    <message>
        <source>Reading %1 was cancelled</source>
        <translation>Reading %1 was cancelled</translation>
    </message>
    <message>
        <source>%1 changed while it was read (%2); nothing was read from it</source>
        <translation>%1 changed while it was read (%2); nothing was read from it</translation>
    </message>
    <message>
        <source>it became shorter than its %1 bytes</source>
        <translation>it became shorter than its %1 bytes</translation>
    </message>
    <message>
        <source>it grew beyond its %1 bytes</source>
        <translation>it grew beyond its %1 bytes</translation>
    </message>
    <message>
        <source>it was rewritten</source>
        <translation>it was rewritten</translation>
    </message>
    <message>
        <source>another file took its place</source>
        <translation>another file took its place</translation>
    </message>
    <message>
        <source>line %1</source>
        <translation>line %1</translation>
    </message>
    <message>
        <source>%1 values; a table has at most %2 columns</source>
        <translation>%1 values; a table has at most %2 columns</translation>
    </message>
    <message>
        <source>expected %1 values as on line %2, found %3</source>
        <translation>expected %1 values as on line %2, found %3</translation>
    </message>
    <message>
        <source>more than %1 values (rows x columns), the most a table may hold</source>
        <translation>more than %1 values (rows x columns), the most a table may hold</translation>
    </message>
    <message>
        <source>%1 has one column (%2)</source>
        <translation>%1 has one column (%2)</translation>
    </message>
    <message>
        <source>%1 has %2 columns (%3)</source>
        <translation>%1 has %2 columns (%3)</translation>
    </message>
    <message>
        <source>%1; the window reads points of two columns, x and y. fekm-compare reads any number of columns.</source>
        <translation>%1; the window reads points of two columns, x and y. fekm-compare reads any number of columns.</translation>
    </message>
    <message>
        <source>%1 was not saved: row %2 is not finite</source>
        <translation>%1 was not saved: row %2 is not finite</translation>
    </message>
    <message>
        <source>it holds records of several fields; a plain array of numbers is read</source>
        <translation>it holds records of several fields; a plain array of numbers is read</translation>
    </message>
    <message>
        <source>%1 holds values of type %2; float64 (&apos;&lt;f8&apos;) and float32 (&apos;&lt;f4&apos;) are read</source>
        <translation>%1 holds values of type %2; float64 (&apos;&lt;f8&apos;) and float32 (&apos;&lt;f4&apos;) are read</translation>
    </message>
    <message>
        <source>%1 has shape %2; a table of shape (n, d), or (n,) for one column, is read</source>
        <translation>%1 has shape %2; a table of shape (n, d), or (n,) for one column, is read</translation>
    </message>
    <message>
        <source>%1 has shape %2: its rows have no values</source>
        <translation>%1 has shape %2: its rows have no values</translation>
    </message>
    <message>
        <source>%1 has %2 columns; a table has at most %3</source>
        <translation>%1 has %2 columns; a table has at most %3</translation>
    </message>
    <message>
        <source>%1: row %2, column %3 (counting from 0) holds %4, which is not a finite number</source>
        <translation>%1: row %2, column %3 (counting from 0) holds %4, which is not a finite number</translation>
    </message>
    <message>
        <source>shape %1</source>
        <translation>shape %1</translation>
    </message>
    <message>
        <source>%1 holds %2 rows of %3 values; a table holds at most %4 values</source>
        <translation>%1 holds %2 rows of %3 values; a table holds at most %4 values</translation>
    </message>
    <message>
        <source>%1, line %2, column %3: %4</source>
        <translation>%1, line %2, column %3: %4</translation>
    </message>
</context>
</TS>
